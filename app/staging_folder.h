#pragma once

#include <string>

// The folder beside the executable where firmware files are staged:
// "<exe dir>/TMP/".
std::string StagingFolderPath();

// Deletes every file directly inside `folder`; sub-folders and what they
// hold stay. Errors are skipped: what cannot be deleted stays.
void ClearStagingFolder(const std::string& folder);

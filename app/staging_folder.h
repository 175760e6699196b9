#pragma once

#include <string>

// Deletes every file directly inside `folder` (the staging folder is
// StagingFolder() of device/staged_path.h); sub-folders and what they hold
// stay. Errors are skipped: what cannot be deleted stays.
void ClearStagingFolder(const std::string& folder);

#pragma once

#include <QByteArray>

#include <string>

// The skin: files read from the archive in the resource folder, or from the
// folder itself when the archive cannot be opened.
namespace lt::toolkit {

void SetResourceFolder(const std::string& folder);
const std::string& ResourceFolder();
void SetResourceArchive(const std::string& zipName);
const std::string& ResourceArchive();
// The whole file; false when it is in neither place.
bool LoadResource(const std::string& name, QByteArray& out);

}  // namespace lt::toolkit

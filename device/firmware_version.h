#pragma once

// The version a firmware file's name says, and whether a device already runs
// it. Versions are compared by their numbers ("V2.1.0" is "2.1.0").

#include <string>
#include <string_view>

// The first run of two or more dot-separated numbers in the file's name
// (without its folder): "IPC_V2.1.0.img" gives "2.1.0". Empty when the name
// has none.
std::string FileNameVersion(std::string_view path);

// True when the first run of dot-separated numbers in `deviceVersion` is
// `fileVersion`'s; false when either has none.
bool IsSameVersion(std::string_view deviceVersion, std::string_view fileVersion);

#pragma once

#include <optional>
#include <string>

namespace lt::cli {

// The environment variable that may hold the login password.
inline constexpr const char* PASSWORD_VARIABLE = "LAN_TREVISK_PASSWORD";

// The password for every login of the run: the first line of standard input
// with --password-stdin (without its line end), else the environment
// variable, else empty. None when standard input was asked for and gave
// nothing to read.
std::optional<std::string> ReadPassword(bool fromStdin);

}  // namespace lt::cli

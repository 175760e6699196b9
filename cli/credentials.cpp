/*
 * Fetches the login password from one of two sources, keeping an empty password apart from no
 * input.
 */
#include "cli/credentials.h"

#include <cstdlib>
#include <iostream>

namespace lt::cli {

std::optional<std::string> ReadPassword(bool fromStdin) {
    if (fromStdin) {
        std::string line;
        // A last line without a line end still counts, and a blank line is an empty password.
        if (!std::getline(std::cin, line) && line.empty()) {
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }
    const char* value = std::getenv(PASSWORD_VARIABLE);
    return std::string(value != nullptr ? value : "");
}

}  // namespace lt::cli

/*
 * Resolves the /proc/self/exe link and cuts the path at its last slash.
 */
#include "platform/module_directory.h"

#include <climits>
#include <unistd.h>

namespace lt {

std::string ModuleDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminator, so the length comes from its result.
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return exe.substr(0, slash);
}

}  // namespace lt

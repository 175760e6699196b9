#pragma once

#include <string>

namespace lt {

// The folder of the running executable, without a trailing '/'; empty when
// the executable's path cannot be read.
std::string ModuleDirectory();

}  // namespace lt

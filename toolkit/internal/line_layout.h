#pragma once

#include <vector>

#include "toolkit/control.h"

namespace lt::toolkit {

// Lays the shown, non-float children along one axis inside `inner`: fixed
// sizes first, the rest shared equally among the children without one.
void LayOutLine(const std::vector<CControlUI*>& items, const RECT& inner, int childPadding,
                bool vertical);

}  // namespace lt::toolkit

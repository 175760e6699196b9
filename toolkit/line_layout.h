#pragma once

#include <vector>

#include "toolkit/control.h"

namespace lt::toolkit {

// The line layout of the containers (container.cpp), shared with the list's
// rows and header; not part of the toolkit's interface.

// Lays the shown, non-float children along one axis inside `inner`: fixed
// sizes first, the rest shared equally among the children without one.
void LayOutLine(const std::vector<CControlUI*>& items, const RECT& inner, int childPadding,
                bool vertical);

}  // namespace lt::toolkit

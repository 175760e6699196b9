/*
 * Walks a control tree depth first: a control comes before its children, a list's header before
 * its items, and a null control, such as an absent header, ends that branch.
 */
#pragma once

#include <functional>

#include "toolkit/container.h"
#include "toolkit/list.h"

// Visits a control and everything below it, list headers included.
inline void ForEachControl(CControlUI* control, const std::function<void(CControlUI*)>& visit) {
    if (control == nullptr) {
        return;
    }
    visit(control);
    if (auto* list = dynamic_cast<CListUI*>(control)) {
        ForEachControl(list->GetHeader(), visit);
    }
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->GetCount(); ++i) {
            ForEachControl(container->GetItemAt(i), visit);
        }
    }
}

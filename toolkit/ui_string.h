#pragma once

#include <string>
#include <utility>

#include "toolkit/win_types.h"

// The toolkit's text type: a std::string (UTF-8) with the few names window
// code uses on it.
class CDuiString : public std::string {
public:
    CDuiString() = default;
    CDuiString(const char* text) : std::string(text ? text : "") {}
    CDuiString(std::string text) : std::string(std::move(text)) {}
    CDuiString(const char* text, size_t length) : std::string(text, length) {}

    LPCTSTR GetData() const { return c_str(); }
    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    int Compare(LPCTSTR other) const { return compare(other ? other : ""); }
};

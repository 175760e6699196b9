#pragma once

#include "toolkit/win_types.h"

class CControlUI;
class CPaintManagerUI;

// Makes the controls of element classes the toolkit does not know.
class IDialogBuilderCallback {
public:
    // A new control for the class name (exact case), or null; the builder
    // takes ownership.
    virtual CControlUI* CreateCustomControl(LPCTSTR pstrClass) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

// Elements nested deeper than this are skipped with their content.
inline constexpr int MAX_LAYOUT_DEPTH = 64;

// Builds a control tree from a layout file of the skin (see LAYOUT.md).
class CDialogBuilder {
public:
    // Reads `xml` (a file name in the skin, or the XML text itself when it
    // starts with '<') and returns the root control, or null when the file is
    // missing or malformed. `type` is unused (kept for the call's shape). With
    // a manager, the Window element's settings and fonts go to it. With a
    // parent container, the root is added to it.
    CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr,
                       IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    // The last error (file missing, XML error with line); empty after success.
    // An included layout that cannot be read, or elements nested deeper than
    // MAX_LAYOUT_DEPTH, leave their place empty: the root is still returned,
    // and the reason is kept here.
    LPCTSTR GetLastErrorMessage() const;

private:
    char m_error[256] = {};
};

#pragma once

// The modifier keys as the last key or mouse event of a window gave them,
// for GetKeyState. UI thread only.

namespace lt::toolkit::internal {

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

void NoteKeyModifiers(KeyModifiers modifiers);
KeyModifiers LastKeyModifiers();

}  // namespace lt::toolkit::internal

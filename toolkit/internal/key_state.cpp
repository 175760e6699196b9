/*
 * Keeps one process-wide copy of the modifier keys, overwritten whole by each note.
 */
#include "toolkit/internal/key_state.h"

namespace lt::toolkit::internal {
namespace {

KeyModifiers g_modifiers;

}  // namespace

void NoteKeyModifiers(KeyModifiers modifiers) {
    g_modifiers = modifiers;
}

KeyModifiers LastKeyModifiers() {
    return g_modifiers;
}

}  // namespace lt::toolkit::internal

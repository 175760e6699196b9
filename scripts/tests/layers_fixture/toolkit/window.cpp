/*
 * Adds the platform's tick count to the internal font size, 1 + 13.
 */
#include "toolkit/window.h"

#include "platform/clock.h"
#include "toolkit/internal/fonts.h"

int WindowTicks() { return Ticks() + FontSize(); }

/*
 * Supplies a constant tick count of 1 and reads no clock.
 */
#include "platform/clock.h"

int Ticks() { return 1; }

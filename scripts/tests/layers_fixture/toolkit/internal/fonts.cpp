/*
 * Supplies the fixed font size of 13 that WindowTicks adds in.
 */
#include "toolkit/internal/fonts.h"

int FontSize() { return 13; }

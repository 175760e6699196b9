/*
 * Exits with 0 when WindowTicks gives 14, which is 1 + 13.
 */
#include "toolkit/window.h"

int main() { return WindowTicks() == 14 ? 0 : 1; }

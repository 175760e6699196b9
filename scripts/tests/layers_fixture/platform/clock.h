/*
 * Declares the tick count that WindowTicks adds to the font size.
 */
#pragma once

int Ticks();

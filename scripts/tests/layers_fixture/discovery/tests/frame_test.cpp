/*
 * Exits with 0 when FrameSize gives 8, otherwise with 1.
 */
#include "discovery/frame.h"

int main() { return FrameSize() == 8 ? 0 : 1; }

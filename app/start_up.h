#pragma once

// The whole run of the program: the device SDK, the UI, the main window and
// its message loop, and the orderly end. Returns the exit code, always 0.
int RunLanTrevisk(int argc, char** argv);

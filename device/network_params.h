#pragma once

#include <cstdint>

// The six network parameters of one device in the program's own form. Each
// address is dotted-quad text of at most 15 characters, NUL-terminated
// within its 16 bytes, and is always moved as a whole 16-byte block.
struct NetworkParams {
    uint16_t httpPort;
    uint16_t dataPort;  // the port of the SDK login
    char ip[16];
    char subMask[16];
    char gateway[16];
    char dnsServer[16];
};

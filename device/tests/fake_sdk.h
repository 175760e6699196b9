#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the SDK library that writes down every call, with its
// command, channel and size, and answers configuration reads from scripted
// bytes. A test binary that links it gets these definitions of every
// NET_SDK_* operation instead of the library's.

namespace lt::testing {

struct FakeSdk {
    static FakeSdk& Get();
    // Forgets the calls and restores the default answers: every read
    // succeeds with zeroed bytes.
    void Reset();
    std::vector<std::string> Calls();
    void Note(std::string call);

    std::mutex mutex;
    std::vector<std::string> calls;
    int ipcGetResult = 1;
    std::vector<uint8_t> ipcBlock;
    int portGetResult = 1;
    std::vector<uint8_t> portReply;
    int addressGetResult = 1;
    std::vector<uint8_t> addressReply;
    std::vector<uint8_t> lastSetBlock;
};

}  // namespace lt::testing

// After a login, the password is in one place only: the device object's
// credentials. Every writable page of the process (the heap, freed memory,
// every thread's stack) is searched for it.
#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "device/tests/observed_protocol.h"
#include "device/upgrade_device.h"
#include "sdk/net_sdk.h"
#include "sdk/tests/fake_device.h"

namespace {

using lt::sdktest::CFakeConnection;
using lt::testing::CObservedProtocol;
using lt::sdktest::CFakeDevice;
using lt::sdktest::WaitUntil;

constexpr uint8_t MASK = 0x5A;

// The password, kept only masked so that the search finds no copy of its own.
struct Masked {
    char bytes[24] = {};
    size_t size = 0;
};

// Counts the places where the masked text appears in writable memory,
// leaving out [skip, skip + skipSize).
int CountInWritableMemory(const Masked& needle, const void* skip, size_t skipSize) {
    const size_t chunk = 1 << 20;
    void* buffer = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        return -1;
    }
    auto* copy = static_cast<const uint8_t*>(buffer);
    auto bufferStart = reinterpret_cast<uintptr_t>(buffer);
    auto skipStart = reinterpret_cast<uintptr_t>(skip);
    int found = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || start == bufferStart) {
            continue;
        }
        // A sanitizer's shadow memory is a mapping of terabytes that holds
        // no data of the program's own.
        if (end - start > (uintptr_t{1} << 32)) {
            continue;
        }
        for (uintptr_t at = start; at < end; at += chunk - needle.size) {
            size_t size = std::min<uintptr_t>(chunk, end - at);
            iovec local{buffer, size};
            iovec remote{reinterpret_cast<void*>(at), size};
            ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
            for (ssize_t i = 0; i + static_cast<ssize_t>(needle.size) <= got; ++i) {
                size_t k = 0;
                while (k < needle.size && (copy[i + k] ^ MASK) == static_cast<uint8_t>(needle.bytes[k])) {
                    ++k;
                }
                uintptr_t where = at + static_cast<uintptr_t>(i);
                bool skipped = where >= skipStart && where < skipStart + skipSize;
                if (k == needle.size && !skipped) {
                    ++found;
                }
            }
            if (size < chunk) {
                break;
            }
        }
    }
    munmap(buffer, chunk);
    return found;
}

// A random password of 23 characters in `password`, and from its `from`th
// character on, masked.
Masked RandomPassword(char (&password)[24], size_t from = 0) {
    // Letter by letter, so that no formatting leaves a copy in scratch memory.
    std::random_device random;
    for (size_t i = 0; i + 1 < sizeof password; ++i) {
        password[i] = static_cast<char>('a' + random() % 26);
    }
    password[sizeof password - 1] = '\0';
    Masked needle;
    needle.size = std::strlen(password) - from;
    for (size_t i = 0; i < needle.size; ++i) {
        needle.bytes[i] = static_cast<char>(password[from + i] ^ MASK);
    }
    return needle;
}

// The main thread's stack, as /proc/self/maps shows it.
std::pair<const void*, size_t> MainStack() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        if (line.find("[stack]") != std::string::npos &&
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {
            return {reinterpret_cast<const void*>(start), end - start};
        }
    }
    return {nullptr, 0};
}

TEST(Secrets, ReplacedAndDestroyedCredentialsLeaveNoCopy) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "memory is not scanned under the thread sanitizer";
#endif
    struct Case {
        const char* name;
        bool replace;
    } cases[] = {{"replaced", true}, {"destroyed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocator writes its own data over the first 16 bytes of a
        // freed buffer, and a new text over the start of the old one: only
        // a wipe clears the rest. The test's own stack keeps stale copies
        // of what made the password, and is left out.
        char password[24] = {};
        const Masked needle = RandomPassword(password, 16);
        // Never destroyed: a status thread may use its protocol until it ends.
        static CObservedProtocol& protocol = *new CObservedProtocol(lt::device::DefaultProtocol());
        auto* connection = new CUpgradeDevice(protocol);
        connection->SetCredentials("admin", password);
        OPENSSL_cleanse(password, sizeof password);
        const auto [stack, stackSize] = MainStack();
        ASSERT_EQ(CountInWritableMemory(needle, stack, stackSize), 1);
        if (c.replace) {
            connection->SetCredentials("admin", "other");
            EXPECT_EQ(CountInWritableMemory(needle, stack, stackSize), 0);
            delete connection;
        } else {
            delete connection;
            EXPECT_EQ(CountInWritableMemory(needle, stack, stackSize), 0);
        }
    }
}

TEST(Secrets, TheStatusThreadKeepsNoCopyOfThePasswordAfterItsLogin) {
#if defined(__SANITIZE_THREAD__)
    // Under the thread sanitizer the scan finds one copy that the plain and
    // address-sanitizer builds never show, in memory of the sanitizer's
    // runtime; the scan is meant for the program's own memory.
    GTEST_SKIP() << "memory is not scanned under the thread sanitizer";
#endif
    ASSERT_NE(NET_SDK_Init(), 0);
    NET_SDK_SetConnectTime(3000, 2);
    // A device that takes any proof: it needs no password of its own.
    CFakeDevice device([](CFakeConnection& control, CFakeDevice& d) {
        auto request = control.Read();
        if (!request) {
            return;
        }
        lt::protocol::LoginChallenge challenge;
        lt::protocol::MakeNonce(challenge.nonce);
        control.SendFrame(lt::protocol::MSG_LOGIN_CHALLENGE, lt::protocol::ST_OK,
                          request->header.requestId, lt::protocol::EncodeLoginChallenge(challenge));
        if (!control.Read()) {
            return;
        }
        lt::protocol::LoginResult result;
        result.sessionId = 1;
        result.info.deviceType = DEV_TYPE_IPC;
        control.SendFrame(lt::protocol::MSG_LOGIN_RESULT, lt::protocol::ST_OK, request->header.requestId,
                          lt::protocol::EncodeLoginResult(result));
        d.HoldUntilReleased();
    });

    {
        char password[24] = {};
        const Masked needle = RandomPassword(password);
        // Never destroyed: a status thread may use its protocol until it ends.
        static CObservedProtocol& protocol = *new CObservedProtocol(lt::device::DefaultProtocol());
        auto* connection = new CUpgradeDevice(protocol);
        DeviceRecord record{};
        lt::discovery::SetFieldText(record.ip, "127.0.0.1");
        record.dataPort = device.Port();
        record.devType = DEV_TYPE_IPC;
        connection->SetRecord(record);
        connection->SetCredentials("admin", password);
        OPENSSL_cleanse(password, sizeof password);

        ASSERT_TRUE(connection->StartStatusThread());
        ASSERT_TRUE(WaitUntil([&] { return connection->LoginHandle() > 0; },
                              std::chrono::seconds(10)));
        // The status thread polls right after its login, once its copy of
        // the credentials is gone (a device without a MAC has no one else
        // poll for it); from then on it waits for its next poll.
        ASSERT_TRUE(protocol.WaitForStatusPolls(connection->LoginHandle(), 1,
                                                std::chrono::seconds(10)));
        // The one copy is the device's own credentials.
        EXPECT_EQ(CountInWritableMemory(needle, nullptr, 0), 1);
        device.Release();
        delete connection;
    }
    EXPECT_TRUE(StopAllConnections(std::chrono::seconds(5)));
    NET_SDK_Cleanup();
}

}  // namespace

#include "sdk/protocol/login_proof.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace lt::protocol;

std::string Hex(const Digest& digest) {
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

Nonce CountingNonce() {
    Nonce nonce{};
    for (size_t i = 0; i < nonce.size(); ++i) {
        nonce[i] = static_cast<uint8_t>(i);
    }
    return nonce;
}

// Expected values computed independently (HMAC-SHA256 of a reference
// implementation), so the device and client agree with any third party.
TEST(LoginProof, MatchesReferenceHmac) {
    const Nonce nonce = CountingNonce();
    EXPECT_EQ(Hex(LoginProof("admin", nonce)),
              "6da5530fdbb73e388820da2867895bad9596814180505e6127c99dfda43074cf");
    EXPECT_EQ(Hex(SessionKey("admin", nonce)),
              "d0e1d92b047904a7b740fef090cbc9df732b5b519b00a1bd0ca51b279b56f21e");
    EXPECT_EQ(Hex(LoginProof("", nonce)),
              "46bd320605c5a6b6163ab70bc6345b92a5f908e79fe58979c23ebb47d1a5e307");
}

TEST(LoginProof, DependsOnPasswordAndNonce) {
    Nonce nonce = CountingNonce();
    const Digest proof = LoginProof("admin", nonce);
    EXPECT_FALSE(DigestEquals(proof, LoginProof("admin1", nonce)));
    nonce[31] ^= 1;
    EXPECT_FALSE(DigestEquals(proof, LoginProof("admin", nonce)));
    EXPECT_TRUE(DigestEquals(proof, LoginProof("admin", CountingNonce())));
    // The transfer proof keyed with the session key is not the login proof.
    EXPECT_FALSE(DigestEquals(proof, TransferProof(SessionKey("admin", nonce), nonce)));
}

TEST(LoginProof, NoncesAreFresh) {
    Nonce a{}, b{};
    ASSERT_TRUE(MakeNonce(a));
    ASSERT_TRUE(MakeNonce(b));
    EXPECT_NE(a, b);
}

// A worker that finishes a login while the program exits, after the exit
// handlers that the first use of libcrypto may have set up have run, as a
// detached status thread can.
void ProveOnAWorkerAndEnd() {
    bool right = false;
    std::thread([&right] {
        Nonce nonce{};
        right = MakeNonce(nonce) &&
                Hex(LoginProof("admin", CountingNonce())) ==
                    "6da5530fdbb73e388820da2867895bad9596814180505e6127c99dfda43074cf";
    }).join();
    std::_Exit(right ? 0 : 1);
}

TEST(LoginProofDeathTest, WorksOnAWorkerDuringTheProgramsExit) {
    // A fresh process, whose first use of libcrypto comes after the handler
    // is registered, so that any handler libcrypto registers runs first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ProveOnAWorkerAndEnd);
            (void)LoginProof("admin", CountingNonce());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

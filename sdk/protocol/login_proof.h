#pragma once

// Login by challenge and response: the device sends a fresh nonce, the client
// answers with HMAC-SHA256 of it keyed with the password, so the password
// never crosses the wire. Both sides also derive a session key from the
// login nonce; a firmware transfer connection proves itself with that key,
// so the client need not keep the password after the login.

#include <array>
#include <cstdint>
#include <string_view>

namespace lt::protocol {

constexpr size_t NONCE_SIZE = 32;
constexpr size_t DIGEST_SIZE = 32;
using Nonce = std::array<uint8_t, NONCE_SIZE>;
using Digest = std::array<uint8_t, DIGEST_SIZE>;

// A nonce from the system's cryptographic random source; false when it has
// none to give.
bool MakeNonce(Nonce& nonce);

// HMAC-SHA256(key = password, message = nonce).
Digest LoginProof(std::string_view password, const Nonce& nonce);

// HMAC-SHA256(key = password, message = "lt-session" || login nonce).
Digest SessionKey(std::string_view password, const Nonce& loginNonce);

// HMAC-SHA256(key = session key, message = transfer nonce).
Digest TransferProof(const Digest& sessionKey, const Nonce& nonce);

// Constant-time comparison of two digests.
bool DigestEquals(const Digest& a, const Digest& b);

// Overwrites `size` bytes so a secret does not linger in memory.
void WipeSecret(void* data, size_t size);

}  // namespace lt::protocol

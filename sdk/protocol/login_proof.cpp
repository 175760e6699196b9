#include "sdk/protocol/login_proof.h"

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace lt::protocol {

namespace {

// libcrypto would otherwise free its tables and its per-thread state from an
// exit handler, while a detached status thread or a background job may still
// be finishing a login: its HMAC would run on freed tables (a crash at the
// end of the program), and the thread's own state, which only its end frees,
// would be lost. The end of the process frees it all anyway. Made here,
// before main, because the first call into libcrypto decides.
[[maybe_unused]] const bool CRYPTO_KEPT_UNTIL_EXIT =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

Digest Hmac(const void* key, size_t keySize, const uint8_t* message, size_t messageSize) {
    Digest out{};
    unsigned int length = 0;
    // An empty password is a valid key; HMAC takes a non-null pointer for it.
    static const uint8_t EMPTY_KEY = 0;
    if (keySize == 0) {
        key = &EMPTY_KEY;
    }
    HMAC(EVP_sha256(), key, static_cast<int>(keySize), message, messageSize, out.data(), &length);
    return out;
}

}  // namespace

bool MakeNonce(Nonce& nonce) {
    return RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) == 1;
}

Digest LoginProof(std::string_view password, const Nonce& nonce) {
    return Hmac(password.data(), password.size(), nonce.data(), nonce.size());
}

// Without the label this would equal LoginProof of the same nonce, a value that is sent over the
// wire.
Digest SessionKey(std::string_view password, const Nonce& loginNonce) {
    static constexpr char LABEL[] = "lt-session";
    // sizeof counts the label's terminating zero, which is left out: 10 + 32 = 42 bytes.
    uint8_t message[sizeof(LABEL) - 1 + NONCE_SIZE];
    std::copy(LABEL, LABEL + sizeof(LABEL) - 1, message);
    std::copy(loginNonce.begin(), loginNonce.end(), message + sizeof(LABEL) - 1);
    return Hmac(password.data(), password.size(), message, sizeof(message));
}

Digest TransferProof(const Digest& sessionKey, const Nonce& nonce) {
    return Hmac(sessionKey.data(), sessionKey.size(), nonce.data(), nonce.size());
}

bool DigestEquals(const Digest& a, const Digest& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void WipeSecret(void* data, size_t size) {
    // A plain memset of memory that is not read again may be optimized away.
    OPENSSL_cleanse(data, size);
}

}  // namespace lt::protocol

/*
 * Makes and checks username tokens whose digest proves the password without sending it. Making and
 * verifying both go through PasswordDigest with the raw nonce and the exact Created text, so the
 * two sides agree only if those bytes are the same. The functions keep no state between calls; the
 * one thing set up in advance is how libcrypto behaves at exit.
 */
#include "onvif/username_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/evp.h>

#include <QByteArray>

namespace lt::onvif {

namespace {

// No clean-up of libcrypto from an exit handler: a background job may still
// be making a token while the program exits, and would run on freed tables.
// Made before main, because the first call into libcrypto decides.
[[maybe_unused]] const bool CRYPTO_KEPT_UNTIL_EXIT =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password) {
    std::string input;
    // With the full size reserved, the appends do not reallocate, which would leave a copy of the
    // password in freed memory that the cleanse below cannot reach.
    input.reserve(nonce.size() + created.size() + password.size());
    input.append(nonce).append(created).append(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    // OPENSSL_cleanse, because the compiler may drop a plain memset on a buffer that is not read
    // again.
    OPENSSL_cleanse(input.data(), input.size());
    // `length` is 20 for SHA-1, which makes 28 characters of Base64.
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toBase64()
        .toStdString();
}

std::optional<UsernameToken> MakeUsernameToken(std::string_view username,
                                               std::string_view password,
                                               const QDateTime& created) {
    unsigned char nonce[NONCE_BYTES];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
        return std::nullopt;
    }
    std::string_view raw(reinterpret_cast<const char*>(nonce), sizeof nonce);
    UsernameToken token;
    token.username = std::string(username);
    token.created = DateTimeText(created);
    token.nonce = QByteArray(raw.data(), static_cast<qsizetype>(raw.size())).toBase64().toStdString();
    // The digest is taken over the Created text just stored in the token, not over the time it
    // came from, since that text is what the other side will hash.
    token.passwordDigest = PasswordDigest(raw, token.created, password);
    return token;
}

bool VerifyUsernameToken(const UsernameToken& token, std::string_view username,
                         std::string_view password) {
    if (token.username != username || token.passwordDigest.empty() || token.created.empty()) {
        return false;
    }
    // Aborting on errors matters: by default Qt skips characters outside the alphabet and would
    // decode a damaged nonce to something.
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(token.nonce.data(), static_cast<qsizetype>(token.nonce.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return false;
    }
    std::string expected =
        PasswordDigest(std::string_view(decoded.decoded.constData(),
                                        static_cast<size_t>(decoded.decoded.size())),
                       token.created, password);
    // The sizes must be equal first, as the comparison reads expected.size() bytes from both.
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return expected.size() == token.passwordDigest.size() &&
           CRYPTO_memcmp(expected.data(), token.passwordDigest.data(), expected.size()) == 0;
}

std::string DateTimeText(const QDateTime& time) {
    // Qt::ISODate leaves out milliseconds, so 10:30:00.750 becomes "10:30:00Z".
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

std::optional<QDateTime> ParseDateTimeText(std::string_view text) {
    // The length is bounded before the text is converted and parsed.
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    // A time with an offset is accepted and turned into UTC: "2027-01-03T12:30:00+02:00" gives
    // 10:30.
    return time.toUTC();
}

}  // namespace lt::onvif

/*
 * Checks the making and verifying of password digest tokens and the text form of their times. A
 * token is made once and verified, then copies with one field changed, or another login, must
 * fail. A death test makes a token while its process is exiting, to show that libcrypto still
 * works at that point.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "onvif/username_token.h"

namespace lt::onvif {
namespace {

TEST(UsernameToken, DigestMatchesThePublishedExample) {
    // PasswordDigest takes the raw nonce, while a token carries it as Base64, so it is decoded
    // first. Its length is passed along because raw bytes may include a zero.
    QByteArray nonce = QByteArray::fromBase64("LKqI6G/AikKCQrN0zqZFlg==");
    EXPECT_EQ(PasswordDigest(std::string_view(nonce.constData(), nonce.size()),
                             "2010-09-16T07:50:45Z", "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

TEST(UsernameToken, MadeTokenVerifiesOnlyWithItsLogin) {
    QDateTime created = QDateTime::fromString("2027-01-03T10:00:00Z", Qt::ISODate);
    std::optional<UsernameToken> token = MakeUsernameToken("admin", "secret", created);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->created, "2027-01-03T10:00:00Z");
    // The length is checked after decoding: 16 random bytes are 24 characters in Base64.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(token->nonce)).size(),
              static_cast<qsizetype>(NONCE_BYTES));
    EXPECT_TRUE(VerifyUsernameToken(*token, "admin", "secret"));

    // Created and the nonce go into the digest, so changing either leaves a digest that no longer
    // fits. "Secret" differs from the real password in case alone.
    struct {
        const char* name;
        void (*change)(UsernameToken&);
        const char* user;
        const char* password;
    } cases[] = {
        {"wrong password", [](UsernameToken&) {}, "admin", "Secret"},
        {"wrong user", [](UsernameToken&) {}, "root", "secret"},
        {"created changed", [](UsernameToken& t) { t.created = "2027-01-03T10:00:01Z"; }, "admin",
         "secret"},
        {"nonce changed", [](UsernameToken& t) { t.nonce = "AAAAAAAAAAAAAAAAAAAAAA=="; }, "admin",
         "secret"},
        {"nonce not base64", [](UsernameToken& t) { t.nonce = "@@@@"; }, "admin", "secret"},
        {"no digest", [](UsernameToken& t) { t.passwordDigest.clear(); }, "admin", "secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsernameToken changed = *token;
        c.change(changed);
        EXPECT_FALSE(VerifyUsernameToken(changed, c.user, c.password));
    }
}

TEST(UsernameToken, TwoTokensHaveDifferentNonces) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Login and time are the same for both tokens, so the nonce is all that can make them differ.
    auto a = MakeUsernameToken("admin", "secret", now);
    auto b = MakeUsernameToken("admin", "secret", now);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_NE(a->passwordDigest, b->passwordDigest);
}

// A worker that makes a token while the program exits, after the exit
// handlers that the first use of libcrypto may have set up have run.
void MakeTokenOnAWorkerAndEnd() {
    // Stays false when no token could be made, so that ends in exit code 1 as well.
    bool made = false;
    std::thread([&made] {
        auto token = MakeUsernameToken("admin", "secret", QDateTime::currentDateTimeUtc());
        made = token && VerifyUsernameToken(*token, "admin", "secret");
    }).join();
    // _Exit ends the process at once with this code and runs no further exit handlers, so the code
    // reports on the token alone.
    std::_Exit(made ? 0 : 1);
}

TEST(UsernameTokenDeathTest, MadeOnAWorkerDuringTheProgramsExit) {
    // A fresh process, whose first use of libcrypto comes after the handler
    // is registered, so that any handler libcrypto registers runs first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers run in reverse order of registration. A crash in the worker fails the check on
    // the exit code; the empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            std::atexit(MakeTokenOnAWorkerAndEnd);
            (void)PasswordDigest("nonce", "created", "password");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(UsernameToken, CreatedTextIsUtcWhateverTheZone) {
    QDateTime local = QDateTime::fromString("2027-01-03T12:30:00+02:00", Qt::ISODate);
    EXPECT_EQ(DateTimeText(local), "2027-01-03T10:30:00Z");
    std::optional<QDateTime> back = ParseDateTimeText("2027-01-03T10:30:00Z");
    ASSERT_TRUE(back);
    // QDateTime compares points in time, so 10:30 UTC equals 12:30 at +02:00.
    EXPECT_EQ(*back, local);
    EXPECT_FALSE(ParseDateTimeText("yesterday"));
}

}  // namespace
}  // namespace lt::onvif

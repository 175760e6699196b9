#pragma once

// WS-Security UsernameToken with a PasswordDigest: the password never goes
// on the wire, only Base64(SHA-1(nonce + created + password)) with a fresh
// random nonce and the time of creation by the device's clock.

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

#include "onvif/soap_header.h"

namespace lt::onvif {

inline constexpr size_t NONCE_BYTES = 16;

// Base64(SHA-1(nonce + created + password)) with `nonce` the raw bytes.
std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password);

// A token for `username` made at `created` (in UTC; a client adds the
// device's clock offset first). Its nonce comes from OpenSSL's generator;
// none when the generator fails.
[[nodiscard]] std::optional<UsernameToken> MakeUsernameToken(std::string_view username,
                                                             std::string_view password,
                                                             const QDateTime& created);

// The device's side: true when `token` names `username` and proves
// `password`. Freshness (the Created time against the clock, nonce reuse)
// is the caller's to judge.
[[nodiscard]] bool VerifyUsernameToken(const UsernameToken& token, std::string_view username,
                                       std::string_view password);

// xs:dateTime text in UTC with a "Z", as Created carries it; and back.
std::string DateTimeText(const QDateTime& time);
std::optional<QDateTime> ParseDateTimeText(std::string_view text);

}  // namespace lt::onvif

/*
 * Polls by logging in, the new address first and then the old one, until a verdict is reached, the
 * deadline passes or the pause is interrupted. Probe turns each login into Same, Other or None,
 * and AwaitReturn decides from these answers. The loop carries only whether the old address has
 * fallen silent, which separates a device that has not restarted yet from one that came back
 * unchanged.
 */
#include "onvifdevice/return_check.h"

#include <algorithm>
#include <cctype>

#include "discovery/device_record.h"

namespace lt::onvifdevice {

namespace {

using namespace std::chrono_literals;

// Counted from the end of a round, so slow logins lengthen the interval between rounds.
constexpr auto RETRY_PAUSE = 500ms;

// None stands for any failed login, a refused password included, not just for silence.
enum class Answer { Same, Other, None };

// "00-1a-2b..." and "00:1A:2B..." alike.
std::string MacDigits(std::string_view mac) {
    // Separators are dropped and letters raised, so "00-1a-2b" becomes "001A2B".
    std::string digits;
    for (char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return digits;
}

// A login at `ip`:`port`, logged out again at once: is it the device?
Answer Probe(device::CDeviceProtocol& protocol, const std::string& ip, uint16_t port,
             const ReturnPlaces& places) {
    auto session =
        protocol.Login({ip.c_str(), port, places.user.c_str(), places.password.c_str()});
    if (!session) {
        return Answer::None;
    }
    const std::string seen(discovery::FieldText(session.value->details.mac));
    (void)protocol.Logout(session.value->id);
    // With a MAC to compare, a device that reports none counts as Other.
    return places.mac.empty() || MacDigits(seen) == MacDigits(places.mac) ? Answer::Same
                                                                          : Answer::Other;
}

}  // namespace

ReturnCheck AwaitReturn(device::CDeviceProtocol& protocol, const ReturnPlaces& places,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool(std::chrono::steady_clock::time_point)>& pause,
                        const std::string& waited) {
    // When both places are equal, a second probe would only repeat the first.
    const bool moved = places.newIp != places.oldIp || places.newPort != places.oldPort;
    bool oldWentAway = false;
    for (;;) {
        const Answer atNew = Probe(protocol, places.newIp, places.newPort, places);
        if (atNew == Answer::Same) {
            return {ReturnVerdict::AtNewAddress, {}};
        }
        if (atNew == Answer::Other) {
            return {ReturnVerdict::OtherDevice,
                    "another device answers at " + places.newIp + "; the change is not confirmed"};
        }
        if (moved) {
            const Answer atOld = Probe(protocol, places.oldIp, places.oldPort, places);
            // One failed login is enough to count as away. Another device answering here changes
            // nothing.
            if (atOld == Answer::None) {
                oldWentAway = true;
            } else if (atOld == Answer::Same && oldWentAway) {
                return {ReturnVerdict::BackAtOldAddress,
                        "the device came back at its old address " + places.oldIp +
                            ": it refused the change"};
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after the probes, so even a deadline already passed gets one round.
        if (now >= deadline) {
            break;
        }
        // With 200 ms left the pause is cut to 200 ms, and one last round follows.
        if (!pause(std::min(deadline, now + RETRY_PAUSE))) {
            return {ReturnVerdict::Stopped, "interrupted"};
        }
    }
    return {ReturnVerdict::NoReturn,
            "the device did not answer at its new address " + places.newIp + " within " + waited};
}

}  // namespace lt::onvifdevice

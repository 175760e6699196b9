/*
 * Multicasts one WS-Discovery Probe, follows it with a copy, and gathers the cameras that answer
 * on the same socket. RunCameraSearch does this in one blocking poll loop: a datagram must pass a
 * length check, the parser and a RelatesTo check, and then its matches are judged one by one by
 * type and endpoint address. Two deadlines steer the loop, one that moves on with traffic and one
 * that stays fixed. The socket lives only within the call, so every way out after opening it has
 * to close it.
 */
#include "onvifsearch/camera_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "discovery/search_socket.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvifsearch {

namespace {

using Clock = std::chrono::steady_clock;

std::string ProbeNotSent(int failure) {
    if (failure == ENETUNREACH || failure == ENETDOWN) {
        return std::string("no network interface that can send multicast is up (") +
               std::strerror(failure) + ")";
    }
    return std::string("the camera search's Probe could not go out (") + std::strerror(failure) +
           ")";
}

// The whole qualified name has to match, so a type of the same local name in another namespace
// does not count.
bool IsCamera(const onvif::DiscoveryTarget& target) {
    const onvif::QualifiedName wanted = onvif::NetworkVideoTransmitterType();
    return std::find(target.types.begin(), target.types.end(), wanted) != target.types.end();
}

int SendProbe(int socket, const discovery::SearchEndpoints& endpoints, const std::string& probe) {
    return discovery::SendToDestination(socket, endpoints,
                                        reinterpret_cast<const uint8_t*>(probe.data()),
                                        probe.size());
}

}  // namespace

// The group is held in host byte order, hence ntohl; INADDR_ANY is a host-order constant too.
discovery::SearchEndpoints DefaultCameraEndpoints() {
    in_addr group{};
    inet_pton(AF_INET, onvif::DISCOVERY_GROUP, &group);
    return discovery::SearchEndpoints{INADDR_ANY, 0, ntohl(group.s_addr), onvif::DISCOVERY_PORT,
                                      true};
}

CameraSearchRun RunCameraSearch(std::chrono::milliseconds idle,
                                const discovery::SearchEndpoints& endpoints,
                                const std::function<void(int count)>& found,
                                std::chrono::milliseconds overrun) {
    CameraSearchRun run;
    int s = discovery::OpenSearchSocket(endpoints);
    if (s < 0) {
        run.notSent = std::string("the camera search's socket could not be opened (") +
                      std::strerror(errno) + ")";
        return run;
    }
    // Answers can arrive as soon as the Probe is out.
    discovery::EnlargeReceiveBuffer(s);
    const onvif::Probe probe = onvif::MakeCameraProbe();
    const std::string probeBytes = onvif::WriteProbe(probe);
    if (int failure = SendProbe(s, endpoints, probeBytes)) {
        close(s);
        run.notSent = ProbeNotSent(failure);
        return run;
    }
    // One byte more than the bound, so that MSG_TRUNC tells a datagram of
    // exactly the bound from a longer one.
    std::vector<char> buffer(onvif::MAX_DATAGRAM_BYTES + 1);
    std::set<std::string> seen;
    auto idleEnd = Clock::now() + idle;
    // Fixed here from the first idleEnd and never moved: with idle 300 ms and overrun 200 ms the
    // loop ends about 500 ms after the start, however much traffic arrives.
    const auto runEnd = idleEnd + overrun;
    auto repeatAt = Clock::now() + PROBE_REPEAT_DELAY;
    bool repeated = false;
    while (run.cameras.size() < MAX_CAMERAS) {
        const auto now = Clock::now();
        if (!repeated && now >= repeatAt) {
            // A lost copy is no failure: the first one went out. Answers to
            // the copy get their idle time as answers to the first did.
            (void)SendProbe(s, endpoints, probeBytes);
            repeated = true;
            // With idle 300 ms and the copy sent at 100 ms, a silent search ends at 400 ms rather
            // than 300 ms.
            idleEnd = std::max(idleEnd, now + idle);
        }
        const auto end = std::min(idleEnd, runEnd);
        if (repeated && now >= end) {
            break;
        }
        // The search lasts at least until the copy is out.
        const auto until = repeated ? end : now >= end ? repeatAt : std::min(end, repeatAt);
        // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and the loop
        // spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        pollfd wait{s, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0) {
            break;
        }
        if (ready == 0) {
            continue;
        }
        // Any datagram renews the idle time, even one that is dropped below; only runEnd holds
        // against a steady stream.
        idleEnd = Clock::now() + idle;
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        ssize_t n = recvfrom(s, buffer.data(), buffer.size(), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n < 0) {
            continue;
        }
        // With MSG_TRUNC, n is the datagram's real length and may exceed the buffer, so this check
        // must come before the string_view over n bytes is made.
        if (static_cast<size_t>(n) > onvif::MAX_DATAGRAM_BYTES) {
            ++run.oversized;
            continue;
        }
        auto matches =
            onvif::ParseProbeMatches(std::string_view(buffer.data(), static_cast<size_t>(n)));
        if (!matches) {
            ++run.malformed;
            continue;
        }
        // Both copies carry the same bytes and so the same MessageID; an answer to either one
        // passes.
        if (matches->relatesTo != probe.messageId) {
            ++run.otherProbe;
            continue;
        }
        char from[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, from, sizeof from);
        for (onvif::DiscoveryTarget& target : matches->matches) {
            if (!IsCamera(target)) {
                ++run.notCamera;
                continue;
            }
            // The cap is tested again here because one datagram can hold several matches. A
            // repeated endpoint is skipped without being counted, and the first answer's sender
            // address stays.
            if (run.cameras.size() >= MAX_CAMERAS || !seen.insert(target.endpoint).second) {
                continue;
            }
            run.cameras.push_back({std::move(target), from});
            if (found) {
                found(static_cast<int>(run.cameras.size()));
            }
        }
    }
    close(s);
    return run;
}

}  // namespace lt::onvifsearch

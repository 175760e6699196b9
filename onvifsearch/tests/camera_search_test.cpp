// The camera search against a responder thread on loopback that answers the
// Probe unicast, as a camera does, with scripted datagrams.

#include "onvifsearch/camera_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "onvif/discovery_messages.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"
#include "discovery/tests/loopback_responder.h"

using lt::onvif::DiscoveryTarget;
using lt::onvif::MakeScope;
using lt::onvif::NetworkVideoTransmitterType;
using lt::onvif::Probe;
using lt::onvif::ProbeMatches;
using lt::onvif::QualifiedName;
using lt::onvifsearch::CameraSearchRun;
using lt::onvifsearch::MAX_CAMERAS;
using lt::onvifsearch::RunCameraSearch;

using namespace std::chrono_literals;

namespace {

constexpr auto kIdle = 300ms;

// Answers every Probe it receives on 127.0.0.1 with what `script` gives for
// it (the Probe and how many came before it), sent back to the sender.
class CProbeResponder {
public:
    using Script = std::function<std::vector<std::string>(const Probe&, int index)>;

    explicit CProbeResponder(Script script) : m_script(std::move(script)) {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size);
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CProbeResponder() {
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }

    lt::discovery::SearchEndpoints Endpoints() const {
        return {INADDR_LOOPBACK, 0, INADDR_LOOPBACK, m_port, false};
    }
    std::vector<Probe> Probes() {
        std::lock_guard lock(m_mutex);
        return m_probes;
    }

private:
    void Run() {
        std::vector<char> buffer(64 * 1024);
        while (!m_stop) {
            pollfd wait{m_socket, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0) {
                continue;
            }
            auto probe = lt::onvif::ParseProbe(std::string_view(buffer.data(), size_t(n)));
            if (!probe) {
                continue;
            }
            int index = 0;
            {
                std::lock_guard lock(m_mutex);
                index = static_cast<int>(m_probes.size());
                m_probes.push_back(*probe);
            }
            for (const std::string& datagram : m_script(*probe, index)) {
                sendto(m_socket, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), size);
            }
        }
    }

    Script m_script;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Probe> m_probes;
    std::thread m_thread;
};

DiscoveryTarget Camera(int n, std::vector<QualifiedName> types = {NetworkVideoTransmitterType()}) {
    DiscoveryTarget target;
    target.endpoint = "urn:uuid:00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
    target.types = std::move(types);
    target.scopes = {MakeScope("name", "Cam " + std::to_string(n)),
                     MakeScope("hardware", "TC100")};
    target.xaddrs = {"http://10.0.0." + std::to_string(n % 250 + 2) + ":8080/onvif/device_service"};
    return target;
}

std::string Answer(const std::string& relatesTo, std::vector<DiscoveryTarget> targets) {
    return lt::onvif::WriteProbeMatches(
        {lt::onvif::NewMessageId(), relatesTo, std::move(targets)});
}

}  // namespace

// What a camera answers is kept whole; every datagram that is no answer to
// this Probe is dropped and counted by why, and a camera answering both
// copies of the Probe is listed once.
TEST(CameraSearch, KeepsAnswersToItsProbeAndCountsTheRest) {
    const QualifiedName computer{"http://schemas.microsoft.com/windows/pnpx/2005/10", "Computer"};
    CProbeResponder responder([&](const Probe& probe, int) {
        std::string sameLength = Answer(probe.messageId, {Camera(1)});
        return std::vector<std::string>{
            Answer(probe.messageId, {Camera(1), Camera(2, {computer})}),
            Answer("urn:uuid:11111111-2222-4333-8444-555555555555", {Camera(3)}),
            "<not xml",
            sameLength.substr(0, sameLength.size() / 2),  // cut short
            std::string(lt::onvif::MAX_DATAGRAM_BYTES + 1, ' '),
            Answer(probe.messageId, {Camera(4)}),
        };
    });
    const CameraSearchRun run = RunCameraSearch(kIdle, responder.Endpoints());
    EXPECT_TRUE(run.notSent.empty()) << run.notSent;
    ASSERT_EQ(run.cameras.size(), 2u);
    const DiscoveryTarget expected = Camera(1);
    EXPECT_EQ(run.cameras[0].target.endpoint, expected.endpoint);
    EXPECT_EQ(run.cameras[0].target.types, expected.types);
    EXPECT_EQ(run.cameras[0].target.scopes, expected.scopes);
    EXPECT_EQ(run.cameras[0].target.xaddrs, expected.xaddrs);
    EXPECT_EQ(run.cameras[0].from, "127.0.0.1");
    EXPECT_EQ(run.cameras[1].target.endpoint, Camera(4).endpoint);
    // Each of the two Probes got the whole script.
    ASSERT_EQ(responder.Probes().size(), 2u);
    EXPECT_EQ(run.otherProbe, 2);
    EXPECT_EQ(run.malformed, 4);
    EXPECT_EQ(run.oversized, 2);
    EXPECT_EQ(run.notCamera, 2);
}

// The Probe asks for NetworkVideoTransmitters under a fresh urn:uuid, and
// its repeat is the same message.
TEST(CameraSearch, SendsOneFreshProbeTwice) {
    CProbeResponder responder([](const Probe&, int) { return std::vector<std::string>{}; });
    const CameraSearchRun first = RunCameraSearch(kIdle, responder.Endpoints());
    const CameraSearchRun second = RunCameraSearch(kIdle, responder.Endpoints());
    EXPECT_TRUE(first.cameras.empty());
    EXPECT_TRUE(second.cameras.empty());
    const std::vector<Probe> probes = responder.Probes();
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].messageId.rfind("urn:uuid:", 0), 0u) << probes[0].messageId;
    EXPECT_EQ(probes[0].messageId, probes[1].messageId);
    EXPECT_EQ(probes[2].messageId, probes[3].messageId);
    EXPECT_NE(probes[0].messageId, probes[2].messageId);
    EXPECT_EQ(probes[0].types, std::vector<QualifiedName>{NetworkVideoTransmitterType()});
    EXPECT_TRUE(probes[0].scopes.empty());
}

// More cameras than a search keeps: it stops at the cap, each camera once,
// and tells every new one as it comes.
TEST(CameraSearch, StopsAtTheCap) {
    constexpr int kCameras = static_cast<int>(MAX_CAMERAS) + 100;
    CProbeResponder responder([](const Probe& probe, int index) {
        std::vector<std::string> datagrams;
        if (index > 0) {
            return datagrams;
        }
        std::vector<DiscoveryTarget> batch;
        for (int n = 0; n < kCameras; ++n) {
            batch.push_back(Camera(n));
            if (batch.size() == lt::onvif::MAX_MATCHES) {
                datagrams.push_back(Answer(probe.messageId, std::move(batch)));
                batch.clear();
            }
        }
        datagrams.push_back(Answer(probe.messageId, std::move(batch)));
        return datagrams;
    });
    int told = 0;
    const CameraSearchRun run =
        RunCameraSearch(kIdle, responder.Endpoints(), [&](int count) { told = count; });
    ASSERT_EQ(run.cameras.size(), MAX_CAMERAS);
    EXPECT_EQ(told, static_cast<int>(MAX_CAMERAS));
    std::set<std::string> endpoints;
    for (const auto& camera : run.cameras) {
        endpoints.insert(camera.target.endpoint);
    }
    EXPECT_EQ(endpoints.size(), MAX_CAMERAS);
}

// A peer that never stops sending keeps the idle time from running out; the
// overrun bound still ends the search, with what was found by then.
TEST(CameraSearch, EndsAtTheOverrunBoundUnderAStream) {
    std::atomic<bool> stop{false};
    CProbeResponder responder([&](const Probe& probe, int index) {
        return index == 0 ? std::vector<std::string>{Answer(probe.messageId, {Camera(7)})}
                          : std::vector<std::string>{};
    });
    // The stream goes to the search's own port, one that was free a moment
    // ago.
    lt::discovery::SearchEndpoints endpoints = responder.Endpoints();
    endpoints.bindPort = lt::testing::FreeUdpPort();
    std::thread stream([&] {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(endpoints.bindPort);
        while (!stop) {
            sendto(s, "noise", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd none{-1, 0, 0};
            poll(&none, 0, 10);
        }
        close(s);
    });
    const CameraSearchRun run = RunCameraSearch(kIdle, endpoints, {}, 200ms);
    stop = true;
    stream.join();
    ASSERT_EQ(run.cameras.size(), 1u);
    EXPECT_GT(run.malformed, 0);
}

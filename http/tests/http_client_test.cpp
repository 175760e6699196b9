// The HTTP client against a server of the test's own on loopback, and
// against an emulated ONVIF camera for HTTP Digest.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include "devsim/emulator.h"
#include "http/http_client.h"
#include "http/tests/test_server.h"
#include "onvif/device_requests.h"
#include "onvif/device_responses.h"

namespace lt::http {
namespace {

using namespace std::chrono_literals;
using testing::CTestServer;

constexpr const char* SOAP = "application/soap+xml; charset=utf-8";

Limits Quick() {
    Limits limits;
    limits.connect = 2s;
    limits.total = 20s;  // a watchdog: no test waits for it
    return limits;
}

// The set proxy is loopback port 9, not the test server's port, so a 200 with the server's own
// body shows that the request went straight to the URL it names.
TEST(HttpClient, PostsTheBodyAndReadsTheAnswer) {
    CTestServer server({200, "application/soap+xml", "<answer/>"});
    // A proxy named by the environment must not be used for a device.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    // Both spellings are set because programs differ in which one they read.
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    Reply reply = Post({server.Url("/onvif/device_service"), SOAP, "<question/>"}, Quick());
    // The environment belongs to the whole process. It is restored before the first ASSERT, which
    // leaves the test when it fails and would pass the proxy on to later tests.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    ASSERT_TRUE(reply.Answered()) << FailureText(reply);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "<answer/>");
    EXPECT_EQ(reply.contentType, "application/soap+xml");
    EXPECT_FALSE(reply.digestAsked);
    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "<question/>");
    // rfind with position 0 can match only at the very start, so a result of 0 means the head
    // begins with exactly this request line.
    EXPECT_EQ(seen[0].head.rfind("POST /onvif/device_service HTTP/1.1\r\n", 0), 0u) << seen[0].head;
    EXPECT_NE(seen[0].head.find("Content-Type: application/soap+xml; charset=utf-8\r\n"),
              std::string::npos);
}

TEST(HttpClient, TellsTheFailuresApart) {
    // A port that nobody listens on: take one and close it.
    std::string closedUrl;
    {
        // The server gets a free port from the system, and its destructor closes the listening
        // socket at the end of this block. The URL is copied out first and then names a port
        // without a listener.
        CTestServer gone({});
        closedUrl = gone.Url();
    }
    CTestServer silent({200, "", "", true});
    CTestServer big({200, "text/plain", std::string(4096, 'x')});
    // Each case tightens one limit only, so no other bound can cause its failure: 300 ms in all
    // against a server that never answers, and 1024 bytes of body against an answer of 4096.
    Limits shortTotal = Quick();
    shortTotal.total = 300ms;
    Limits smallBody = Quick();
    smallBody.maxBody = 1024;
    struct Case {
        const char* name;
        std::string url;
        Limits limits;
        Failure expected;
    } cases[] = {
        {"nobody listens", closedUrl, Quick(), Failure::NoConnection},
        {"no answer within the total", silent.Url(), shortTotal, Failure::TimedOut},
        {"an answer over the body bound", big.Url(), smallBody, Failure::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Post({c.url, SOAP, "<q/>"}, c.limits);
        EXPECT_EQ(reply.failure, c.expected) << FailureText(reply);
        // A failed exchange must leave no half answer behind: even the oversized one, whose server
        // did send a 200, reports status 0 and an empty body.
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST(HttpClient, AStopEndsAWaitingRequestAtOnce) {
    CTestServer silent({200, "", "", true});
    std::stop_source stop;
    // Post blocks its thread, so it runs on another one while this one requests the stop. The
    // future is declared last and so destroyed first; its destructor waits for the task, which
    // keeps the captured locals alive as long as the task uses them.
    auto request = std::async(std::launch::async, [&] {
        Limits limits = Quick();
        limits.total = 60s;  // far beyond the test's own time-out
        return Post({silent.Url(), SOAP, "<q/>"}, limits, std::nullopt, stop.get_token());
    });
    // Once the server has the whole request, the client can only be waiting for the answer, so the
    // stop meets that wait and not the connecting.
    ASSERT_TRUE(silent.WaitRequests(1));
    stop.request_stop();
    // The 20 s here are well under the request's own 60 s, so a future that is ready in time was
    // ended by the stop and not by the time-out.
    ASSERT_EQ(request.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(request.get().failure, Failure::Stopped);
    // The connection is given up, not left open.
    EXPECT_TRUE(silent.WaitClosed(1));
}

TEST(HttpClient, PostAllAnswersEachInItsOrder) {
    CTestServer first({200, "text/plain", "one"});
    CTestServer second({500, "text/plain", "two"});
    std::string closedUrl;
    {
        CTestServer gone({});
        closedUrl = gone.Url();
    }
    // The failing request stands in the middle, so a reply that was left out or put in order of
    // completion would shift the ones after it.
    std::vector<Reply> replies = PostAll(
        {{first.Url(), SOAP, "a"}, {closedUrl, SOAP, "b"}, {second.Url(), SOAP, "c"}}, Quick());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].body, "one");
    EXPECT_EQ(replies[1].failure, Failure::NoConnection);
    // An error status is still an answer: the 500 arrives with its body, unlike the refused
    // connection, which has a Failure.
    EXPECT_EQ(replies[2].status, 500);
    EXPECT_EQ(replies[2].body, "two");
}

// Gives each upload test a file of 48 blocks of 64 KiB, 3145728 bytes in all, and removes it
// afterwards, also when an ASSERT ended the test early.
class HttpUpload : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = ::testing::TempDir() + "/upload.bin";
        std::ofstream out(m_path, std::ios::binary);
        std::string block(64 * 1024, '\0');
        // Stepping by 7 modulo 256 runs through all 256 byte values before it repeats (index 37
        // gives 259, stored as 3), so zero bytes and line ends are in the body too.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (int i = 0; i < 48; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    // Must stay equal to what SetUp writes: the tests compare byte counts with it.
    static constexpr uint64_t SIZE = 48 * 64 * 1024;
    std::string m_path;
};

TEST_F(HttpUpload, StreamsTheFileWithItsProgress) {
    CTestServer server({200, "text/plain", "taken"});
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    // Progress is called on the requesting thread, inside PostFile, so `steps` needs no lock.
    Reply reply = PostFile(server.Url("/upload"), m_path, "application/octet-stream", Quick(),
                           [&](uint64_t sent, uint64_t total) { steps.emplace_back(sent, total); });
    ASSERT_TRUE(reply.Answered()) << FailureText(reply);
    EXPECT_EQ(reply.body, "taken");
    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].body.size(), SIZE);
    std::ifstream in(m_path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as a bool, so that a mismatch does not print two bodies of 3 MiB.
    EXPECT_TRUE(seen[0].body == file);
    EXPECT_NE(seen[0].head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, SIZE);
    EXPECT_EQ(steps.back().second, SIZE);
    // Equal neighbours are allowed, since progress may report the same count twice; only a falling
    // count is an error.
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_LE(steps[i - 1].first, steps[i].first);
    }
}

TEST_F(HttpUpload, AStopCutsTheUploadShort) {
    CTestServer server({200, "text/plain", "taken"});
    std::stop_source stop;
    Reply reply = PostFile(
        server.Url("/upload"), m_path, "application/octet-stream", Quick(),
        [&](uint64_t sent, uint64_t) {
            // Requests the stop from inside the upload, at the first report of 786432 bytes or
            // more, a quarter of the file.
            if (sent >= SIZE / 4) stop.request_stop();
        },
        std::nullopt, stop.get_token());
    EXPECT_EQ(reply.failure, Failure::Stopped);
    // The server counts a connection as closed after its last body byte, so the byte count read
    // next no longer changes.
    ASSERT_TRUE(server.WaitClosed(1));
    EXPECT_LT(server.BodyBytes(), SIZE);
    // The server records a request only when its body is complete, so a cut upload leaves no
    // entry.
    EXPECT_TRUE(server.Seen().empty());
}

TEST_F(HttpUpload, AMissingFileSendsNothing) {
    CTestServer server({200, "text/plain", "taken"});
    Reply reply = PostFile(server.Url("/upload"), m_path + ".missing", "application/octet-stream",
                           Quick(), {});
    EXPECT_EQ(reply.failure, Failure::FileUnreadable);
    EXPECT_EQ(server.Closed(), 0u);
}

// HTTP Digest as a camera asks for it: offered only after its challenge.
TEST(HttpDigest, AnEmulatedCameraTakesTheRightLoginOnly) {
    devsim::EmulatorOptions options;
    options.discovery.enabled = false;
    options.onvifDiscovery.enabled = false;
    devsim::Emulator emulator(options);
    ASSERT_TRUE(emulator.Start());
    devsim::DeviceConfig config;
    config.protocols = devsim::Protocols::Onvif;
    config.httpPort = 0;
    config.password = "s3cret";
    config.onvif.auth = devsim::OnvifAuth::HttpDigest;
    std::string error;
    const int camera = emulator.AddDevice(config, &error);
    ASSERT_GE(camera, 0) << error;
    // The configuration asks for port 0, so the port to use is read back from the emulator once
    // the device is added.
    const std::string url = "http://127.0.0.1:" + std::to_string(emulator.HttpPort(camera)) +
                            "/onvif/device_service";
    const std::string body = onvif::WriteDeviceRequest(onvif::GetDeviceInformation{});

    struct Case {
        const char* name;
        std::optional<DigestLogin> login;
        long status;
    } cases[] = {
        {"no login", std::nullopt, 401},
        {"the right login", DigestLogin{"admin", "s3cret"}, 200},
        {"a wrong password", DigestLogin{"admin", "guess"}, 401},
    };
    // All three cases count as answered: a 401 is a reply with a status, not a Failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Post({url, SOAP, body}, Quick(), c.login);
        ASSERT_TRUE(reply.Answered()) << FailureText(reply);
        EXPECT_EQ(reply.status, c.status);
        // A wrong password ends in a 401 just as no login does, and the reply must again say that
        // Digest was asked for.
        EXPECT_EQ(reply.digestAsked, c.status == 401);
        if (c.status == 200) {
            auto information = onvif::ParseGetDeviceInformationResponse(reply.body);
            ASSERT_TRUE(information);
            // A response that parses may still hold another alternative, so the type inside is
            // checked as well.
            EXPECT_TRUE(std::holds_alternative<onvif::DeviceInformation>(*information));
        }
    }

    // A streamed body after a challenge: the file is sent again from its
    // start with the answer to the challenge.
    const std::string path = ::testing::TempDir() + "/digest-body.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << body;
    }
    // Keeps only the latest count, which must end at one body's length whatever the exchange sent
    // before the challenge was met.
    uint64_t sentLast = 0;
    Reply reply = PostFile(url, path, SOAP, Quick(),
                           [&](uint64_t sent, uint64_t) { sentLast = sent; },
                           DigestLogin{"admin", "s3cret"});
    // Removed before the ASSERT below, which would leave the file behind when it fails.
    std::remove(path.c_str());
    ASSERT_TRUE(reply.Answered()) << FailureText(reply);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(sentLast, body.size());
    auto information = onvif::ParseGetDeviceInformationResponse(reply.body);
    ASSERT_TRUE(information);
    EXPECT_TRUE(std::holds_alternative<onvif::DeviceInformation>(*information));
}

}  // namespace
}  // namespace lt::http

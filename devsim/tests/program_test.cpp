// The devsim program itself: it starts the devices its flags describe,
// reports their ports, answers a search and ends cleanly on SIGTERM.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "devsim/tests/protocol_client.h"
#include "discovery/search_engine.h"

using lt::discovery::SearchEndpoints;

namespace lt::devsim::testing {
namespace {

// A running devsim whose standard output is read line by line.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int out[2];
        // When the pipe fails, m_pid stays -1 and m_out stays null; LinesUntilReady then returns
        // an empty list and the destructor does nothing.
        if (pipe(out) != 0) {
            return;
        }
        std::string path = LT_DEVSIM_PATH;
        // argv points into path and args without copying them, so these strings have to live until
        // posix_spawn returns. The null pointer pushed last marks the end of the list.
        std::vector<char*> argv{path.data()};
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe and does not keep the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            // POSIX leaves the pid unspecified after a failed spawn, so it is set back to the
            // value that the destructor checks for.
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its write end. Otherwise the pipe would not reach its end when
        // the program dies, and LinesUntilReady would wait forever.
        close(out[1]);
        m_out = fdopen(out[0], "r");
    }

    ~Program() {
        // Only a real pid may be signalled, as kill with -1 reaches every process the user may
        // signal. This is the path for a test that stopped early; waitpid then keeps the killed
        // child from staying behind as a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out != nullptr) {
            fclose(m_out);
        }
    }

    // Lines up to "ready"; empty when the program ended first.
    std::vector<std::string> LinesUntilReady() {
        std::vector<std::string> lines;
        char line[512];
        // Each entry keeps its newline, and a line of more than 511 characters would arrive in
        // pieces.
        while (m_out != nullptr && fgets(line, sizeof line, m_out) != nullptr) {
            std::string text(line);
            if (text == "ready\n") {
                return lines;
            }
            lines.push_back(text);
        }
        return {};
    }

    // The exit status after SIGTERM.
    int Terminate() {
        // Call this only for a program that has started and has not been terminated yet. It blocks
        // until the program has ended.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // The pid has been reaped and the system may give it to another process, so the destructor
        // must not signal it.
        m_pid = -1;
        // A program killed by the signal itself gives -1, so a 0 shows that it caught SIGTERM and
        // exited on its own.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

// The port number that follows `prefix` at the start of `line`.
std::optional<uint16_t> PortAfter(const std::string& line, const std::string& prefix) {
    if (line.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    size_t end = prefix.size();
    unsigned long value = 0;
    // The loop also stops once the value is past 65535, which keeps a long number from
    // overflowing: 99999999 stops at 99999 after five digits and is refused below. The cast is
    // needed because isdigit is undefined for negative char values.
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) &&
           value <= 65535) {
        value = value * 10 + static_cast<unsigned long>(line[end] - '0');
        ++end;
    }
    if (end == prefix.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

TEST(ProgramTest, HostsTheDevicesOfItsFlagsUntilTerminated) {
    Program program({"--device", "kind=ipc,ip=127.0.0.1,port=0,password=pw", "--device",
                     "kind=nvr,ip=127.0.0.2,port=0,user=installer", "--count", "3", "--base-ip",
                     "127.0.3.1", "--base-port", "0", "--discovery-bind", "127.0.0.1",
                     "--discovery-port", "0"});
    std::vector<std::string> lines = program.LinesUntilReady();
    // Two listed devices, three generated ones and the discovery line make six.
    ASSERT_EQ(lines.size(), 6u);
    std::optional<uint16_t> port = PortAfter(lines[0], "device 0 IPC 127.0.0.1:");
    ASSERT_TRUE(port);
    EXPECT_NE(lines[1].find("NVR 127.0.0.2:"), std::string::npos);
    EXPECT_NE(lines[1].find("user installer"), std::string::npos);
    EXPECT_EQ(lines[0].find("pw"), std::string::npos) << "a password printed unasked";
    // Index 4 is the third generated device, two addresses after the base 127.0.3.1.
    EXPECT_NE(lines[4].find(" 127.0.3.3:"), std::string::npos);
    std::optional<uint16_t> discoveryPort = PortAfter(lines[5], "discovery 127.0.0.1:");
    ASSERT_TRUE(discoveryPort);
    EXPECT_NE(lines[5].find(", unicast replies"), std::string::npos);

    ProtocolClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", *port));
    auto login = client.Login("admin", "pw");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->header.status, protocol::ST_OK);

    SearchEndpoints endpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, *discoveryPort, false};
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    // One search through the single discovery port has to find all five devices, listed and
    // generated.
    EXPECT_EQ(SearchDevices(results.data(), 1, endpoints), 5);
    EXPECT_EQ(program.Terminate(), 0);
}

TEST(ProgramTest, PrintsPasswordsOnlyWhenAskedTo) {
    Program program({"--show-credentials", "--device", "kind=ipc,ip=127.0.0.1,port=0,password=pw",
                     "--device", "kind=dvr,ip=127.0.0.2,port=0", "--no-discovery"});
    std::vector<std::string> lines = program.LinesUntilReady();
    // With --no-discovery there is one line per device and none for discovery.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" user admin password pw"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("password"), std::string::npos) << "no password, nothing to show";
    EXPECT_EQ(program.Terminate(), 0);
}

TEST(ProgramTest, RefusesBadFlagsAndWritesFirmware) {
    // std::system gives 0 only when the command exits with 0. This address has three parts instead
    // of four, and the run after it has no arguments at all; both have to fail.
    EXPECT_NE(std::system((std::string(LT_DEVSIM_PATH) + " --device ip=1.2.3 2>/dev/null").c_str()),
              0);
    EXPECT_NE(std::system((std::string(LT_DEVSIM_PATH) + " 2>/dev/null").c_str()), 0);
    std::string folder = ::testing::TempDir() + "devsim-program-firmware";
    // Clears what an earlier run may have left, so that the size check below cannot pass on an old
    // file.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(std::system((std::string(LT_DEVSIM_PATH) + " write-firmware " + folder +
                           " --payload 1000 >/dev/null")
                              .c_str()),
              0);
    // A header of 48 bytes plus the 1000 payload bytes asked for.
    EXPECT_EQ(std::filesystem::file_size(folder + "/DVR_V3.2.0.tar"), 1048u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lt::devsim::testing

// A demo LAN of its own for one test: scripts/demo-lan under a prefix made
// from the test's process id, with a firmware folder in the test's temporary
// folder, always taken down again. Needs root with working `ip netns`;
// skipped otherwise. The user of this header defines LT_SOURCE_DIR and
// LT_DEVSIM_PATH.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lt::devsim::testing {

inline int RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Runs `command`; when it fails, the failure shows what it printed.
inline ::testing::AssertionResult Succeeds(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return ::testing::AssertionFailure() << "cannot run " << command;
    }
    std::string output;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    const int status = pclose(pipe);
    if (status == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << command << " ended with " << status << ":\n" << output;
}

class DemoLanFixture : public ::testing::Test {
protected:
    // `prefixStart` keeps the namespaces of two test binaries apart when
    // ctest runs them at once.
    explicit DemoLanFixture(std::string prefixStart) : m_prefixStart(std::move(prefixStart)) {}

    void SetUp() override {
        m_prefix = m_prefixStart + std::to_string(getpid() % 100000);
        if (geteuid() != 0 || RunQuietly("ip netns add " + m_prefix + "-probe") != 0) {
            GTEST_SKIP() << "needs root with working ip netns";
        }
        RunQuietly("ip netns del " + m_prefix + "-probe");
        m_firmware = ::testing::TempDir() + m_prefix + "-firmware";
        m_script = std::string(LT_SOURCE_DIR) + "/scripts/demo-lan --prefix " + m_prefix +
                   " --devsim " + LT_DEVSIM_PATH + " --firmware-dir " + m_firmware;
        m_up = true;
    }

    // Removes the LAN also when an assertion failed half-way.
    void TearDown() override {
        if (m_up) {
            RunQuietly(m_script + " down");
            std::filesystem::remove_all(m_firmware);
        }
    }

    std::string m_prefix;
    std::string m_firmware;
    std::string m_script;
    bool m_up = false;

private:
    std::string m_prefixStart;
};

}  // namespace lt::devsim::testing

#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lt::cli::testing {

// lan-trevisk-cli run as a child process with its own standard streams.
class CliProcess {
public:
    // Starts the program with `args`; `input` is written to its standard
    // input, which is then closed. `env` entries ("NAME=value") are added to
    // this process's environment. A `wrapper` command, when given, runs the
    // program: its words come first, then the program's path and `args`.
    CliProcess(const std::vector<std::string>& args, const std::string& input = "",
               const std::vector<std::string>& env = {},
               const std::vector<std::string>& wrapper = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads output until standard output matches `pattern` (a regular
    // expression); false when the program ended or `limit` passed first.
    bool WaitForOutput(const std::string& pattern, std::chrono::milliseconds limit);
    void Signal(int signal);
    // Reads the rest of the output and returns the exit status (-1 when the
    // program had to be killed after `limit`, or died of a signal).
    int Finish(std::chrono::milliseconds limit = std::chrono::seconds(90));

    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    // One round of reading; false when both streams are closed.
    bool ReadSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
};

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "",
                 const std::vector<std::string>& env = {},
                 const std::vector<std::string>& wrapper = {});

}  // namespace lt::cli::testing

/*
 * Runs a program as a child with its three standard streams on pipes and collects what it prints.
 * The constructor spawns it, writes the whole input and closes that pipe. ReadSome then moves
 * output into m_out and m_err, and WaitForOutput and Finish call it in a loop until a deadline. A
 * stream that has ended is marked by -1 in its descriptor and a child already reaped by -1 in
 * m_pid, so the destructor kills only a child that Finish has not collected.
 */
#include "cli/tests/cli_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>

extern char** environ;

namespace lt::cli::testing {

CliProcess::CliProcess(const std::vector<std::string>& args, const std::string& input,
                       const std::vector<std::string>& env,
                       const std::vector<std::string>& wrapper) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return;
    }
    std::vector<std::string> argStore = wrapper;
    argStore.push_back(LT_CLI_PATH);
    argStore.insert(argStore.end(), args.begin(), args.end());
    const std::string path = argStore.front();
    std::vector<char*> argv;
    // The pointers lead into the strings of argStore, so it must not change before the spawn. The
    // same holds for envStore.
    for (std::string& arg : argStore) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        envStore.emplace_back(*e);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& entry : envStore) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child keeps just the duplicates. If it held in[1] open, its own standard input would
    // never reach the end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (posix_spawnp(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent held the write ends, reading would not see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is small enough for the pipe's buffer.
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

CliProcess::~CliProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_outFd, m_errFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool CliProcess::ReadSome(int timeoutMs) {
    // poll skips a negative descriptor and reports nothing for it, so a stream already closed can
    // stay in the array.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0) {
        return false;
    }
    // A timeout counts as "still open"; the callers watch their own deadline.
    if (poll(fds, 2, timeoutMs) <= 0) {
        return true;
    }
    std::string* into[2] = {&m_out, &m_err};
    int* fdOf[2] = {&m_outFd, &m_errFd};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = read(*fdOf[i], buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<size_t>(n));
        } else {
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return true;
}

bool CliProcess::WaitForOutput(const std::string& pattern, std::chrono::milliseconds limit) {
    const std::regex expression(pattern);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::regex_search(m_out, expression)) {
        if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100)) {
            return std::regex_search(m_out, expression);
        }
    }
    return true;
}

void CliProcess::Signal(int signal) {
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

// Output is drained before the wait, because a child blocked on a full pipe would not exit. Both
// steps share one deadline.
int CliProcess::Finish(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
    }
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    if (ended != m_pid) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
    }
    // The number may be reused once the child is reaped, so Signal and the destructor must not see
    // it again.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& input,
                 const std::vector<std::string>& env, const std::vector<std::string>& wrapper) {
    CliProcess process(args, input, env, wrapper);
    int status = process.Finish();
    return {status, process.Out(), process.Err()};
}

}  // namespace lt::cli::testing

#pragma once

// Starts a program for the process benchmarks: this process's environment
// with `extraEnv` ("NAME=value") added after it.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

// The child's id, or -1 when it could not be started.
inline pid_t SpawnProgram(std::vector<std::string> argv, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
        return -1;
    }
    return child;
}

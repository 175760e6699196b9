#pragma once

// Staged files as tests look at them: by what follows the program's and the
// job's prefix ("lt-<pid>-<random>-<job>-"), which differs from run to run.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "device/staged_files.h"

namespace lt::testing {

// "<ip><suffix>" of a file this program staged; empty for any other name.
inline std::string StagedTail(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string own = "lt-" + StagingInstance() + "-";
    if (name.rfind(own, 0) != 0) {
        return {};
    }
    const size_t job = name.find('-', own.size());
    return job == std::string::npos ? std::string() : name.substr(job + 1);
}

// The tails of this program's staged files in `folder`, sorted; its lock
// file is not one of them.
inline std::vector<std::string> OwnStagedTails(const std::string& folder) {
    std::vector<std::string> tails;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string tail = StagedTail(entry.path().string());
        if (!tail.empty()) {
            tails.push_back(tail);
        }
    }
    std::sort(tails.begin(), tails.end());
    return tails;
}

// The path of this program's latest staged file in `folder` whose tail is
// `tail`; empty when there is none.
inline std::string OwnStagedPath(const std::string& folder, const std::string& tail) {
    const std::string own = "lt-" + StagingInstance() + "-";
    std::string latest;
    unsigned long latestJob = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (StagedTail(name) != tail) {
            continue;
        }
        const unsigned long job = std::stoul(name.substr(own.size()));
        if (latest.empty() || job > latestJob) {
            latest = entry.path().string();
            latestJob = job;
        }
    }
    return latest;
}

}  // namespace lt::testing

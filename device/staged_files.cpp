#include "device/staged_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace {

constexpr const char* PREFIX = "lt-";
constexpr const char* LOCK_SUFFIX = ".lock";

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, FileIdentity> files;
    std::map<std::string, int> locks;  // folder -> open lock file
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // used up to the very end
    return *registry;
}

// A regular file (never a link) of this user.
bool IsOwnFile(const std::string& path, FileIdentity* identity) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    *identity = FileIdentity{info.st_dev, info.st_ino};
    return true;
}

std::string LockPath(const std::string& folder, const std::string& instance) {
    return folder + "/" + PREFIX + instance + LOCK_SUFFIX;
}

// The instance a staged name belongs to: "lt-<pid>-<random>-..." or
// "lt-<pid>-<random>.lock"; empty for any other name.
std::string InstanceOf(const std::string& name) {
    if (name.rfind(PREFIX, 0) != 0) {
        return {};
    }
    const size_t pidEnd = name.find('-', 3);
    if (pidEnd == std::string::npos) {
        return {};
    }
    const size_t end = name.find_first_of("-.", pidEnd + 1);
    if (end == std::string::npos || end == pidEnd + 1) {
        return {};
    }
    return name.substr(3, end - 3);
}

}  // namespace

std::string StagingInstance() {
    // Made again in a child of fork(), which is another program.
    static std::mutex mutex;
    static pid_t made = 0;
    static std::string instance;
    std::lock_guard lock(mutex);
    if (made != getpid()) {
        made = getpid();
        char random[17];
        std::snprintf(random, sizeof random, "%016llx",
                      static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        instance = std::to_string(made) + "-" + random;
    }
    return instance;
}

void HoldStagingLock(const std::string& folder) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.locks.count(folder) != 0) {
        return;
    }
    const std::string path = LockPath(folder, StagingInstance());
    // Locked under a name no sweep looks at, then put in place: a lock file
    // that a sweep finds is always held already, or its program has ended.
    const std::string making = folder + "/." + PREFIX + StagingInstance() + LOCK_SUFFIX;
    const int fd = open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Without a lock (the folder missing) nothing can be staged there
    // either; the next call tries again.
    if (fd < 0) {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(making.c_str(), path.c_str()) != 0) {
        unlink(making.c_str());
        close(fd);
        return;
    }
    registry.locks[folder] = fd;
    FileIdentity identity;
    if (IsOwnFile(path, &identity)) {
        registry.files[path] = identity;
    }
}

void RecordStagedFile(const std::string& path) {
    FileIdentity identity;
    if (!IsOwnFile(path, &identity)) {
        return;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.files[path] = identity;
}

bool RemoveStagedFile(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.files.find(path);
    if (found == registry.files.end()) {
        return true;
    }
    const FileIdentity made = found->second;
    registry.files.erase(found);
    FileIdentity now;
    if (!IsOwnFile(path, &now) || now.device != made.device || now.inode != made.inode) {
        return true;  // gone already, or another file by now
    }
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

void RemoveOwnStagedFiles() {
    std::map<std::string, FileIdentity> files;
    std::map<std::string, int> locks;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        files.swap(registry.files);
        locks.swap(registry.locks);
    }
    for (const auto& [path, made] : files) {
        FileIdentity now;
        if (IsOwnFile(path, &now) && now.device == made.device && now.inode == made.inode) {
            unlink(path.c_str());
        }
    }
    // The lock goes last, by the file it holds open: its name may not be
    // among the files noted (it is made before the first staged name).
    for (const auto& [folder, fd] : locks) {
        const std::string path = LockPath(folder, StagingInstance());
        struct stat held {};
        FileIdentity now;
        if (fstat(fd, &held) == 0 && IsOwnFile(path, &now) && now.device == held.st_dev &&
            now.inode == held.st_ino) {
            unlink(path.c_str());
        }
        close(fd);
    }
}

void RemoveStagingLeftOvers(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::vector<std::string>> byInstance;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string instance = InstanceOf(name);
        if (!instance.empty() && instance != StagingInstance()) {
            byInstance[instance].push_back(entry.path().string());
        }
    }
    for (const auto& [instance, paths] : byInstance) {
        const std::string lockPath = LockPath(folder, instance);
        const int fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;  // still running
        }
        // Its lock is free or gone: that program has ended. The lock goes
        // last, while it is held, so that no one takes the files for live.
        for (const std::string& path : paths) {
            FileIdentity identity;
            if (path != lockPath && IsOwnFile(path, &identity)) {
                unlink(path.c_str());
            }
        }
        FileIdentity identity;
        if (fd >= 0 && IsOwnFile(lockPath, &identity)) {
            unlink(lockPath.c_str());
        }
        if (fd >= 0) {
            close(fd);
        }
    }
}

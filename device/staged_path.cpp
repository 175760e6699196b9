#include "device/staged_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "device/staged_files.h"
#include "discovery/address_text.h"
#include "platform/module_directory.h"

namespace {

constexpr size_t STAGED_PATH_CAPACITY = 260;
constexpr size_t COPY_PIECE = size_t{64} << 20;

bool IsCanonicalAddress(std::string_view ip) {
    char text[16] = {};
    if (ip.size() >= sizeof(text)) {
        return false;
    }
    std::memcpy(text, ip.data(), ip.size());
    return NormalizeDottedQuad(text) && ip == text;
}

}  // namespace

namespace {

// "<folder>/lt-<instance>-<job>-<what>": no two stagings of this program
// share a name, nor do two programs.
std::optional<std::string> NameForJob(const std::string& stagingFolder, std::string_view what) {
    if (stagingFolder.empty()) {
        return std::nullopt;  // no folder of this user's own
    }
    static std::atomic<uint64_t> jobs{0};
    HoldStagingLock(stagingFolder);
    std::string path = stagingFolder + "/lt-" + StagingInstance() + "-" +
                       std::to_string(++jobs) + "-" + std::string(what);
    if (path.size() >= STAGED_PATH_CAPACITY) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::optional<std::string> StagedPathFor(const std::string& stagingFolder, std::string_view ip,
                                         std::string_view chosenPath) {
    if (!IsCanonicalAddress(ip)) {
        return std::nullopt;
    }
    size_t slash = chosenPath.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? chosenPath : chosenPath.substr(slash + 1);
    size_t dot = name.find('.');
    std::string_view suffix = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return NameForJob(stagingFolder, std::string(ip) + std::string(suffix));
}

std::optional<std::string> StagedCopyPath(const std::string& stagingFolder, std::string_view what) {
    return NameForJob(stagingFolder, "chosen-" + std::string(what));
}

bool IsOwnStagingName(std::string_view stagedPath) {
    const size_t slash = stagedPath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? stagedPath : stagedPath.substr(slash + 1);
    const std::string mine = "lt-" + StagingInstance() + "-";
    return name.substr(0, mine.size()) == mine;
}

namespace {

std::string Reason(const std::error_code& error) {
    std::string text = error.message();
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// Copies `source` into a new file `staged`; the errno of the first read or
// write that fails, ECANCELED once `stop` is set, 0 when every byte was
// written. Written by hand because the standard copy reports a full disk
// only as an I/O error.
int CopyWhole(const std::string& source, const std::string& staged, const std::atomic<bool>* stop) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    int out = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        int error = errno;
        close(in);
        return error;
    }
    RecordStagedFile(staged);
    int error = 0;
    uint64_t copied = 0;
    // In the kernel first: no trip of every byte through this process, and
    // on file systems that share extents no copy of the data at all.
    bool viaKernel = true;
    auto stopped = [stop] { return stop != nullptr && stop->load(); };
    for (;;) {
        if (stopped()) {
            error = ECANCELED;
            break;
        }
        // In pieces, so that a stop takes effect within one of them.
        const ssize_t put = copy_file_range(in, nullptr, out, nullptr, COPY_PIECE, 0);
        if (put > 0) {
            copied += static_cast<uint64_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            viaKernel = false;  // not between these two files
        } else if (put < 0) {
            error = errno;
        } else if (copied == 0) {
            viaKernel = false;  // some file systems copy nothing and say 0
        }
        break;
    }
    std::vector<char> buffer(viaKernel ? 0 : 1 << 16);
    while (error == 0 && !viaKernel) {
        if (stopped()) {
            error = ECANCELED;
            break;
        }
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                error = errno;
            } else if (put > 0) {
                done += put;
                copied += static_cast<uint64_t>(put);
            }
        }
    }
    struct stat info {};
    if (error == 0 && (fstat(in, &info) != 0 || static_cast<uint64_t>(info.st_size) != copied)) {
        error = EIO;  // the chosen file changed while it was copied
    }
    close(in);
    if (close(out) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace

std::optional<std::string> StageCopy(const std::string& source, const std::string& staged,
                                     const std::atomic<bool>* stop) {
    // Only an older file of this program's goes; any other file at the name
    // makes the new one's creation fail.
    if (!RemoveStagedFile(staged)) {
        return "cannot remove the older staged file: " +
               Reason(std::error_code(errno, std::generic_category()));
    }
    if (int failure = CopyWhole(source, staged, stop)) {
        // Only a file this copy made goes.
        (void)RemoveStagedFile(staged);
        return "cannot stage the file: " + Reason(std::error_code(failure, std::generic_category()));
    }
    return std::nullopt;
}

namespace {

// A folder that is a folder itself (no link to one elsewhere) and belongs
// to this user; another user's folder, or a link, could lead the files,
// and their removal, anywhere.
bool IsOwnFolder(const std::string& folder) {
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

std::string ChooseStagingFolder(const std::string& programFolder, const std::string& cacheFolder) {
    namespace fs = std::filesystem;
    const std::string beside = programFolder + "/TMP";
    std::error_code error;
    if (IsOwnFolder(beside) && access(beside.c_str(), W_OK | X_OK) == 0) {
        return beside;
    }
    if (cacheFolder.empty()) {
        // Missing, it shows later as the copy's failure.
        struct stat info {};
        return lstat(beside.c_str(), &info) != 0 || IsOwnFolder(beside) ? beside : std::string();
    }
    const std::string own = cacheFolder + "/TMP";
    // A folder that cannot be made shows later: the copy into it fails, and
    // so does that device's upgrade.
    fs::create_directories(own, error);
    if (fs::exists(own, error) && !IsOwnFolder(own)) {
        return std::string();
    }
    return own;
}

std::string StagingFolderProblem() {
    return "no staging folder of this user's own (a TMP folder that is neither a symbolic "
           "link nor another user's, beside the program or in the cache folder)";
}

std::string StagingFolder() {
    return ChooseStagingFolder(lt::ModuleDirectory(),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                   .toStdString());
}

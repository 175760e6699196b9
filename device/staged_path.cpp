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
    std::string path = stagingFolder + "/" + std::string(ip) + std::string(suffix);
    if (path.size() >= STAGED_PATH_CAPACITY) {
        return std::nullopt;
    }
    return path;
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
    int out = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int error = errno;
        close(in);
        return error;
    }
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
    std::error_code error;
    std::filesystem::remove(staged, error);
    if (error) {
        return "cannot remove the older staged file: " + Reason(error);
    }
    if (int failure = CopyWhole(source, staged, stop)) {
        std::filesystem::remove(staged, error);
        return "cannot stage the file: " + Reason(std::error_code(failure, std::generic_category()));
    }
    return std::nullopt;
}

std::string ChooseStagingFolder(const std::string& programFolder, const std::string& cacheFolder) {
    namespace fs = std::filesystem;
    const std::string beside = programFolder + "/TMP";
    std::error_code error;
    if (cacheFolder.empty() ||
        (fs::is_directory(beside, error) && access(beside.c_str(), W_OK | X_OK) == 0)) {
        return beside;
    }
    const std::string own = cacheFolder + "/TMP";
    // A folder that cannot be made shows later: the copy into it fails, and
    // so does that device's upgrade.
    fs::create_directories(own, error);
    return own;
}

std::string StagingFolder() {
    return ChooseStagingFolder(lt::ModuleDirectory(),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                   .toStdString());
}

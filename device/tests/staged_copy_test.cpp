// A staged copy is only kept when it holds the chosen file as it was at the
// end of the copy. A file cut short while it is copied (a download started
// again, an editor saving over it) must fail the staging, never leave a
// copy longer than the file.
//
// The cut comes at a moment the copy cannot miss: a fanotify permission
// listener holds each read of the source until it has answered, and cuts
// the file at the first read that comes once the copy is under way.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/staged_path.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t SOURCE_SIZE = uint64_t{8} << 20;
constexpr uint64_t CUT_TO = uint64_t{64} << 10;

// Answers every read of `source` with "allow"; at the first one made once
// `staged` holds bytes, it first truncates `source` to CUT_TO.
class CCutDuringCopy {
public:
    CCutDuringCopy(const std::string& source, const std::string& staged) : m_staged(staged) {
        m_fanotify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (m_fanotify < 0 ||
            fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, source.c_str()) !=
                0 ||
            pipe2(m_stop, O_CLOEXEC) != 0) {
            return;
        }
        m_source = open(source.c_str(), O_WRONLY | O_CLOEXEC);
        m_thread = std::thread([this] { Answer(); });
    }
    ~CCutDuringCopy() {
        if (m_thread.joinable()) {
            (void)write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_fanotify, m_stop[0], m_stop[1], m_source}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    bool Listening() const { return m_thread.joinable() && m_source >= 0; }
    bool Cut() const { return m_cut.load(); }

private:
    void Answer() {
        for (;;) {
            pollfd fds[2] = {{m_fanotify, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
                return;
            }
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = read(m_fanotify, buffer, sizeof(buffer));
            if (length <= 0) {
                return;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                struct stat copy {};
                if (!m_cut && stat(m_staged.c_str(), &copy) == 0 && copy.st_size > 0) {
                    m_cut = ftruncate(m_source, static_cast<off_t>(CUT_TO)) == 0;
                }
                fanotify_response response{};
                response.fd = event->fd;
                response.response = FAN_ALLOW;
                (void)write(m_fanotify, &response, sizeof(response));
                close(event->fd);
            }
        }
    }

    std::string m_staged;
    int m_fanotify = -1;
    int m_stop[2] = {-1, -1};
    int m_source = -1;
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};

TEST(StagedCopy, AFileCutShortWhileItIsCopiedFailsTheStaging) {
    const fs::path root =
        fs::path(::testing::TempDir()) / ("staged-copy-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "TMP");
    const std::string source = (root / "chosen.img").string();
    {
        std::ofstream out(source, std::ios::binary);
        const std::vector<char> block(1 << 20, 'f');
        for (uint64_t written = 0; written < SOURCE_SIZE; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::optional<std::string> staged = StagedCopyPath((root / "TMP").string(), "chosen.img");
    ASSERT_TRUE(staged);

    std::optional<std::string> failure;
    {
        CCutDuringCopy cut(source, *staged);
        if (!cut.Listening()) {
            fs::remove_all(root);
            GTEST_SKIP() << "needs fanotify permission events (root)";
        }
        failure = StageCopy(source, *staged, nullptr);
        ASSERT_TRUE(cut.Cut()) << "the file was not cut during the copy";
    }

    ASSERT_TRUE(failure) << "a copy longer than the file was kept";
    EXPECT_NE(failure->find("cannot stage the file"), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(*staged)) << "the partial copy is left";
    EXPECT_EQ(fs::file_size(source), CUT_TO);
    fs::remove_all(root);
}

}  // namespace

// Where firmware is staged: beside the program when its folder holds a TMP
// this process may write to, in the user's cache folder otherwise.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/staged_path.h"

namespace {

namespace fs = std::filesystem;

class StagingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(::testing::TempDir()) / ("staging-folder-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "program");
        fs::create_directories(m_root / "cache");
    }
    void TearDown() override {
        fs::permissions(m_root / "program", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_root);
    }

    std::string Program() const { return (m_root / "program").string(); }
    std::string Cache() const { return (m_root / "cache").string(); }

    fs::path m_root;
};

TEST_F(StagingFolderTest, BesideTheProgramWhenItsTmpIsThere) {
    fs::create_directory(Program() + "/TMP");
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache()), Program() + "/TMP");
    EXPECT_FALSE(fs::exists(Cache() + "/TMP"));
}

// An installed program has no TMP of its own: the user's folder is made.
TEST_F(StagingFolderTest, InTheCacheFolderWhenTheProgramHasNoTmp) {
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache() + "/lan-trevisk"),
              Cache() + "/lan-trevisk/TMP");
    EXPECT_TRUE(fs::is_directory(Cache() + "/lan-trevisk/TMP"));
    // A second run finds it there.
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache() + "/lan-trevisk"),
              Cache() + "/lan-trevisk/TMP");
}

// A TMP that is a file, or a folder this user may not write to, is not used.
TEST_F(StagingFolderTest, NotBesideTheProgramWhenItsTmpCannotTakeFiles) {
    { std::ofstream(Program() + "/TMP") << "not a folder"; }
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache()), Cache() + "/TMP");
    fs::remove(Program() + "/TMP");

    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write to any folder";
    }
    fs::create_directory(Program() + "/TMP");
    fs::permissions(Program() + "/TMP", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache()), Cache() + "/TMP");
    fs::permissions(Program() + "/TMP", fs::perms::owner_all);
}

// A TMP that is a link could lead the copies, and their removal, to any
// folder; another user's TMP holds files that user may swap. Neither is
// taken, beside the program or in the cache folder.
TEST_F(StagingFolderTest, NeverATmpThatIsALinkOrAnotherUsers) {
    fs::create_directories(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", Program() + "/TMP");
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache()), Cache() + "/TMP");
    EXPECT_EQ(ChooseStagingFolder(Program(), ""), "");

    fs::create_directories(Cache() + "/linked");
    fs::create_directory_symlink(m_root / "elsewhere", Cache() + "/linked/TMP");
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache() + "/linked"), "");
    EXPECT_NE(StagingFolderProblem().find("symbolic link"), std::string::npos);
    EXPECT_FALSE(StagedPathFor("", "10.0.0.1", "fw.img").has_value());

    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    fs::remove(Program() + "/TMP");
    fs::create_directory(Program() + "/TMP");
    ASSERT_EQ(chown((Program() + "/TMP").c_str(), 65534, 65534), 0);
    EXPECT_EQ(ChooseStagingFolder(Program(), Cache()), Cache() + "/TMP");
}

TEST_F(StagingFolderTest, BesideTheProgramWithoutACacheFolder) {
    EXPECT_EQ(ChooseStagingFolder(Program(), ""), Program() + "/TMP");
}

}  // namespace

namespace {

// A program that stages one file into `folder` and tells `ready`; it then
// ends at once (crashed: nothing removed) or, with `hold`, when `hold` is
// closed (`holdEnd` being its other end).
pid_t StagingProgram(const std::string& folder, int ready, int hold, int holdEnd) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // Only the test keeps the other end open: its close ends the wait.
    close(holdEnd);
    const std::optional<std::string> path = StagedPathFor(folder, "10.0.0.9", "fw.tar");
    if (path) {
        std::ofstream(*path) << "firmware";
        RecordStagedFile(*path);
    }
    const char done = path ? 'y' : 'n';
    (void)!write(ready, &done, 1);
    char ignored;
    if (hold >= 0) {
        (void)!read(hold, &ignored, 1);
    }
    _exit(0);
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a program that ended without its close (a crash, SIGKILL) staged is
// removed at the next start; the files of a program still running stay,
// and so does whatever is not a staged file.
TEST_F(StagingFolderTest, LeftOversOfEndedProgramsGoThoseOfRunningOnesStay) {
    const fs::path folder = m_root / "shared";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "the user's";
    int ready[2];
    int hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t ended = StagingProgram(folder.string(), ready[1], -1, hold[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    const std::vector<std::string> endedFiles = Names(folder);
    const pid_t running = StagingProgram(folder.string(), ready[1], hold[0], hold[1]);
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    const std::vector<std::string> allFiles = Names(folder);
    // Each program: its staged file and its lock.
    ASSERT_EQ(endedFiles.size(), 3u);
    ASSERT_EQ(allFiles.size(), 5u);

    RemoveStagingLeftOvers(folder.string());

    std::vector<std::string> runningFiles;
    std::set_difference(allFiles.begin(), allFiles.end(), endedFiles.begin(), endedFiles.end(),
                        std::back_inserter(runningFiles));
    runningFiles.push_back("notes.txt");
    std::sort(runningFiles.begin(), runningFiles.end());
    EXPECT_EQ(Names(folder), runningFiles);

    close(hold[1]);
    ASSERT_EQ(waitpid(running, &status, 0), running);
    // Now that one has ended too.
    RemoveStagingLeftOvers(folder.string());
    EXPECT_EQ(Names(folder), std::vector<std::string>{"notes.txt"});
    for (int fd : {ready[0], ready[1], hold[0]}) {
        close(fd);
    }
}

}  // namespace

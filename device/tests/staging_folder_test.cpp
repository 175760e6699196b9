// Where firmware is staged: beside the program when its folder holds a TMP
// this process may write to, in the user's cache folder otherwise.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A batch's staging: one copy, links for the rest, nothing stale passed on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "device/batch_staging.h"
#include "device/prepared_firmware.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own under the system's temporary folder and removes it
// afterwards. The tests write a chosen file, stage it through Stage, then judge the result by
// contents and hard link counts, since the count shows whether a name got a link or a separate
// copy.
class BatchStaging : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, the test's name
        // keeps the tests of one process apart.
        m_folder = fs::temp_directory_path() /
                   ("lt-staging-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_folder / name;
        // Missing parent folders are made too, so writing "TMP/x" also creates the staging folder.
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is handed out. An existing file is truncated and rewritten in place,
        // keeping its identity and its links.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string, so equal contents alone do not
        // prove that a file exists.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Stages and collects the outcomes by index.
    std::vector<StagingOutcome> Stage(const std::string& chosen,
                                      const std::vector<std::string>& names, bool cancelled = false,
                                      const std::optional<std::string>& copied = std::nullopt) {
        std::vector<StagingOutcome> outcomes(names.size());
        std::vector<size_t> order;
        // Set before the batch starts, so this covers a batch cancelled beforehand, not one
        // stopped midway.
        const std::atomic<bool> stop{cancelled};
        StageBatch(
            chosen, names, stop,
            [&](size_t index, const StagingOutcome& outcome) {
                // The callback writes to locals without a lock: the reports must come one at a
                // time and end before StageBatch returns.
                order.push_back(index);
                outcomes[index] = outcome;
            },
            copied);
        // Three names must be reported as 0, 1, 2; a skipped, repeated or swapped index shows up
        // here.
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(order[i], i) << "in the order of the names";
        }
        // A cancelled batch reports nothing, and the outcomes returned are then just the default
        // ones.
        EXPECT_EQ(order.size(), cancelled ? 0u : names.size());
        return outcomes;
    }
    fs::path m_folder;
};

// An older staging of this program's gives way; a file it did not make
// (another program's, or one put in its way) is neither removed nor
// written through, and that name fails.
TEST_F(BatchStaging, OneCopyAndALinkPerFurtherNameReplacingOnlyItsOwnOlderFiles) {
    const std::string firmware(100000, 'f');
    const std::string chosen = Write("chosen/fw.v2.tar", firmware);
    const std::string tmp = (m_folder / "TMP").string();
    std::vector<std::string> names;
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        names.push_back(tmp + "/" + ip + ".v2.tar");
    }
    // An older staging of ours, longer than this one.
    const std::string older = Write("older.tar", std::string(200000, 'o'));
    ASSERT_TRUE(Stage(older, {names[1]})[0].complete);
    // Another's file, linked elsewhere.
    const std::string elsewhere = Write("elsewhere", "old");
    fs::create_hard_link(elsewhere, names[2]);

    const std::vector<StagingOutcome> outcomes = Stage(chosen, names);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(outcomes[i].complete);
        EXPECT_TRUE(outcomes[i].reason.empty());
        EXPECT_EQ(Read(names[i]), firmware);
        EXPECT_EQ(fs::hard_link_count(names[i]), 2u);
    }
    EXPECT_FALSE(outcomes[2].complete);
    EXPECT_EQ(outcomes[2].reason, "cannot stage the file: file exists");
    EXPECT_EQ(Read(names[2]), "old");
    EXPECT_EQ(Read(elsewhere), "old") << "another's file is not written through";
    EXPECT_EQ(Read(chosen), firmware);
}

TEST_F(BatchStaging, WhatCannotBeStagedSaysWhyAndLeavesNoFile) {
    const std::string tmp = (m_folder / "TMP").string();
    const std::string name = tmp + "/10.0.0.1.tar";
    struct Case {
        const char* label;
        std::string chosen;
        std::string name;
        std::string reason;
    } cases[] = {
        {"no chosen file", (m_folder / "missing.tar").string(), name,
         "the firmware file cannot be read"},
        {"a folder in the way", Write("ok.tar", "fw"), (m_folder / "TMP" / "busy").string(),
         "cannot stage the file: file exists"},
        // No older file anywhere: the reason is the folder's.
        {"a staging folder that is a file", Write("ok.tar", "fw"),
         (m_folder / "NOTAFOLDER" / "10.0.0.1.tar").string(),
         "the staging folder " + (m_folder / "NOTAFOLDER").string() + " cannot be made: "},
    };
    Write("TMP/busy/inside", "x");
    Write("NOTAFOLDER", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<StagingOutcome> outcomes = Stage(c.chosen, {c.name});
        EXPECT_FALSE(outcomes[0].complete);
        EXPECT_EQ(outcomes[0].reason.rfind(c.reason, 0), 0u) << outcomes[0].reason;
    }
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(BatchStaging, ACancelledBatchStagesNothing) {
    const std::string chosen = Write("fw.tar", "fw");
    // Stage itself checks that no outcome was reported; what is left to check here is the folder.
    Stage(chosen, {(m_folder / "TMP/10.0.0.1.tar").string()}, true);
    EXPECT_FALSE(fs::exists(m_folder / "TMP/10.0.0.1.tar"));
}

// Where the names lie on another file system than the first copy, links
// cannot be made: each such name gets its own complete copy.
TEST_F(BatchStaging, NamesThatCannotLinkGetCopies) {
    struct stat here{};
    struct stat shm{};
    // Hard links cannot cross file systems, so the test needs two with different device numbers
    // and a writable /dev/shm; otherwise it is skipped.
    if (::stat(m_folder.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    const std::string firmware(5000, 'g');
    const std::string chosen = Write("fw.tar", firmware);
    // Reuses the unique last part of the test's own folder name, so that runs do not meet in
    // /dev/shm either.
    const fs::path other = fs::path("/dev/shm") / m_folder.filename();
    const std::vector<std::string> names = {(m_folder / "TMP/a.tar").string(),
                                            (other / "b.tar").string()};
    const std::vector<StagingOutcome> outcomes = Stage(chosen, names);
    EXPECT_TRUE(outcomes[0].complete);
    EXPECT_TRUE(outcomes[1].complete);
    EXPECT_EQ(Read(names[1]), firmware);
    // A count of 1 means the name has a file to itself, linked to nothing.
    EXPECT_EQ(fs::hard_link_count(names[1]), 1u);
    // This folder lies outside m_folder, so TearDown does not reach it. The checks above are
    // EXPECTs, which let a failing test still get here.
    fs::remove_all(other);
}

// A copy made when the file was chosen serves the batch only while the
// chosen file is still what was copied; otherwise the batch copies anew.
TEST_F(BatchStaging, APreparedCopyServesTheBatchWhileTheFileIsUnchanged) {
    const std::string tmp = (m_folder / "TMP").string();
    const std::vector<std::string> names = {tmp + "/10.0.0.1.tar", tmp + "/10.0.0.2.tar"};
    // In the same folder as the names, hence on the same file system, so that links to it are
    // possible.
    const std::string copy = tmp + "/chosen-1";
    struct Case {
        const char* label;
        std::function<void(const std::string& chosen)> change;
        bool taken;   // Take offers the copy
        bool linked;  // the names are links to it
    } cases[] = {
        {"unchanged", [](const std::string&) {}, true, true},
        {"rewritten in place, same size",
         [this](const std::string&) { Write("fw.tar", std::string(4096, 'n')); }, false, false},
        {"replaced by another file",
         [this](const std::string& chosen) {
             // The new file has the same size and takes over the path by rename, so neither path
             // nor size gives the change away.
             fs::rename(Write("new.tar", std::string(4096, 'n')), chosen);
         },
         false, false},
        {"the copy deleted from the folder", [&](const std::string&) { fs::remove(copy); }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty staging folder, so no copy or link of the case before can
        // add to the link counts.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        const std::string chosen = Write("fw.tar", std::string(4096, 'o'));
        // Long enough for a change after the copy to show in the file's times.
        PreparedFirmware prepared(chosen, copy, std::chrono::milliseconds(50));
        prepared.Prepare();
        ASSERT_EQ(Read(copy), Read(chosen));
        EXPECT_TRUE(prepared.StillHolds(chosen));
        c.change(chosen);
        // True in the unchanged case only. With the copy deleted StillHolds says no, although Take
        // still offers the path; the batch must then cope with a copy that is gone.
        EXPECT_EQ(prepared.StillHolds(chosen), c.taken && c.linked);

        const std::optional<std::string> copied = prepared.Take(chosen);
        EXPECT_EQ(copied.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_FALSE(fs::exists(copy)) << "an out-of-date copy goes";
        }
        const std::vector<StagingOutcome> outcomes = Stage(chosen, names, false, copied);
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(outcomes[i].complete);
            EXPECT_EQ(Read(names[i]), Read(chosen)) << "what the file holds now";
            // Linked, the prepared copy and the two names make 3. Otherwise the batch makes its
            // own copy under one name and links the other to it, which makes 2.
            EXPECT_EQ(fs::hard_link_count(names[i]), c.linked ? 3u : 2u);
        }
    }
    EXPECT_FALSE(PreparedFirmware((m_folder / "a").string(), copy).Take((m_folder / "b").string()))
        << "a copy of another file";
}

// A file written just now is left to settle before it is copied; a batch
// that comes first copies it itself, and the preparation then gives up.
TEST_F(BatchStaging, ABatchBeforeTheFileHasSettledCopiesItself) {
    const std::string chosen = Write("fw.tar", "fresh");
    const std::string copy = (m_folder / "TMP/chosen-1").string();
    PreparedFirmware prepared(chosen, copy, std::chrono::seconds(60));
    // Prepare may start before or after the Take below, and must give up either way. The future is
    // declared after the object, and its destructor waits for the thread, so the object outlives
    // Prepare even when the ASSERT ends the test early.
    auto preparing = std::async(std::launch::async, [&] { prepared.Prepare(); });
    EXPECT_FALSE(prepared.Take(chosen));
    // Ten seconds is well short of the 60 second settling time, so a Prepare that sat the time out
    // would fail here.
    ASSERT_EQ(preparing.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the preparation stops waiting once a batch has gone ahead";
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(prepared.StillHolds(chosen));
}

TEST_F(BatchStaging, ADiscardedPreparationLeavesNoCopy) {
    const std::string chosen = Write("fw.tar", std::string(1 << 20, 'f'));
    const std::string copy = (m_folder / "TMP/chosen-1").string();
    // With the folder in place, a missing copy in the second half cannot be put down to having
    // nowhere to write it.
    fs::create_directories(m_folder / "TMP");
    {
        PreparedFirmware prepared(chosen, copy, std::chrono::milliseconds(0));
        prepared.Prepare();
        ASSERT_TRUE(fs::exists(copy));
        // Discard after Prepare has to delete the finished file and also make Take offer nothing.
        prepared.Discard();
        EXPECT_FALSE(fs::exists(copy)) << "a finished copy";
        EXPECT_FALSE(prepared.Take(chosen));
    }
    {
        PreparedFirmware prepared(chosen, copy, std::chrono::milliseconds(0));
        // The opposite order: a Discard must be remembered, so that a Prepare that comes later
        // copies nothing.
        prepared.Discard();
        prepared.Prepare();
        EXPECT_FALSE(fs::exists(copy)) << "discarded before it began";
    }
}

}  // namespace

// Reading the folders on a second thread ahead of the walk must change
// nothing the user sees: the same lines, status texts and questions in the
// same order as reading them in step, on a tree with errors, exclusions,
// orphans and folders larger than what is read ahead at once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ListingAhead.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::makeFolders;
using test::setWriteTime;
using test::writeFile;

class ReadAheadTest : public test::PassFixture {
protected:
    // Lays out the same source and destination afresh: new, stale and
    // read-only files, an excluded folder, a destination inside the source,
    // a folder of 700 files with subfolders among them, a folder that cannot
    // be read and one that cannot be made (where permission bits apply),
    // orphaned files and folders, and a folder where the source has a file.
    void stage(bool withPermissions) {
        std::filesystem::remove_all(src);
        std::filesystem::remove_all(dst);
        for (int i = 0; i < 700; ++i) {
            writeFile(src + "big/f" + std::to_string(i), "x");
            if (i % 97 == 0)
                writeFile(src + "big/sub" + std::to_string(i) + "/inner/g", "g");
        }
        for (int t = 0; t < 12; ++t) {
            const std::string folder = src + "tree" + std::to_string(t) + "/";
            for (int f = 0; f < 150; ++f)
                writeFile(folder + "n" + std::to_string(f), std::to_string(f));
            writeFile(folder + "deeper/a/b/c.txt", "c");
            writeFile(dst + "/tree" + std::to_string(t) + "/orphan" + std::to_string(t), "o");
        }
        writeFile(src + "skip/me.txt", "excluded");
        writeFile(src + "same.txt", "same");
        writeFile(dst + "/same.txt", "same");
        writeFile(src + "stale.txt", "new");
        writeFile(dst + "/stale.txt", "old");
        setWriteTime(dst + "/stale.txt", 1000000000);
        writeFile(src + "locked.txt", "new");
        writeFile(dst + "/locked.txt", "old");
        setWriteTime(dst + "/locked.txt", 1000000000);
        ::chmod((dst + "/locked.txt").c_str(), 0444);
        writeFile(src + "wasfolder", "now a file");
        writeFile(dst + "/wasfolder/inside.txt", "kept or not");
        writeFile(dst + "/gone/deep/er/file.txt", "orphan tree");
        writeFile(dst + "/gone.txt", "orphan");
        makeFolders(src + "backup");  // the set's second destination
        if (withPermissions) {
            writeFile(src + "private/secret.txt", "s");
            ::chmod((src + "private").c_str(), 0);
            writeFile(src + "shut/sub/one/two.txt", "2");
            writeFile(src + "shut/sub/three.txt", "3");
            makeFolders(dst + "/shut");
            ::chmod((dst + "/shut").c_str(), 0555);
        }
    }

    void unstage() {
        ::chmod((src + "private").c_str(), 0755);
        ::chmod((dst + "/shut").c_str(), 0755);
    }

    ProtectedSet makeSet() {
        ProtectedSet set;
        EXPECT_TRUE(set.sourceFolder.assign(src));
        EXPECT_TRUE(set.addDestination(dst));
        EXPECT_TRUE(set.addDestination(src + "backup"));
        EXPECT_TRUE(set.addExclusion(src + "skip/"));
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        return set;
    }

    struct Seen {
        std::vector<std::string> events;
        std::vector<std::string> questions;
    };

    Seen protectReading(WalkThreads mode, bool withPermissions) {
        stage(withPermissions);
        test::RecordingHost recording;
        recording.leaveQuestionsOpen = true;
        WarningPrompt prompt;
        PassContext passes{recording, settings, prompt};
        passes.threads = mode;
        {
            test::ScopedNoPermissionOverride asUser;
            if (withPermissions && !asUser.active())
                return {};
            protectSet(passes, makeSet());
        }
        unstage();
        return {recording.events, recording.questions};
    }
};

TEST_F(ReadAheadTest, ReadingAheadGivesTheSameLinesInTheSameOrder) {
    settings.logFileDetail = 1;
    const Seen inStep = protectReading(WalkThreads::One, false);
    const Seen ahead = protectReading(WalkThreads::Two, false);
    ASSERT_GT(inStep.events.size(), 2000u);
    EXPECT_EQ(ahead.events, inStep.events);
    EXPECT_EQ(ahead.questions, inStep.questions);
    // And the mirror is what it should be.
    EXPECT_EQ(test::readFile(dst + "/big/sub679/inner/g"), "g");
    EXPECT_EQ(test::readFile(dst + "/tree11/deeper/a/b/c.txt"), "c");
    EXPECT_EQ(test::readFile(dst + "/locked.txt"), "new");
    for (const char* gone : {"/gone", "/gone.txt", "/tree5/orphan5", "/skip"})
        EXPECT_FALSE(test::exists(dst + gone)) << gone;
}

TEST_F(ReadAheadTest, ErrorsAndSkippedFoldersComeInTheSameOrder) {
    settings.logFileDetail = 1;
    const Seen inStep = protectReading(WalkThreads::One, true);
    if (inStep.events.empty())
        GTEST_SKIP() << "cannot drop the permission override here";
    const Seen ahead = protectReading(WalkThreads::Two, true);
    const auto has = [&](const std::string& line) {
        return std::find(inStep.events.begin(), inStep.events.end(), "log: " + line) !=
               inStep.events.end();
    };
    ASSERT_TRUE(has("Error reading source folder: " + src + "private/ (Permission denied)"));
    ASSERT_TRUE(has("Error creating destination folder: " + dst + "/shut/sub (Permission denied)"));
    EXPECT_EQ(ahead.events, inStep.events);
    EXPECT_EQ(ahead.questions, inStep.questions);
}

// The walk may stop taking pieces at any point (a pass that ends early):
// the reading thread is then stopped, not left waiting.
TEST_F(ReadAheadTest, WalkThatStopsEarlyEndsTheReading) {
    for (int i = 0; i < 3000; ++i)
        writeFile(src + "f" + std::to_string(i), "x");
    Folder root;
    ASSERT_TRUE(Folder::open(src, root));
    ListingAhead ahead(ListingAhead::Mode::Ahead, std::move(root), src, dst,
                       ListingAhead::Describe::Identities,
                       [](const EntryInfo&, const std::string&, const std::string&) { return true; });
    const ListingPiece first = ahead.next();
    EXPECT_TRUE(first.first);
    EXPECT_EQ(first.entries.size(), ListingAhead::PieceEntries);
}

}  // namespace
}  // namespace sorvel

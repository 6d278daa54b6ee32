/*
 * Checks removeOrphans, which deletes destination entries that have no entry of the same name in
 * the source, and the protectSet run that calls it through protect(). Each test lays out files
 * under the fixture's src (ending in a slash) and dst (without one), runs the pass, and compares
 * the recording host's log lines, status texts, repaint flags and questions, and the tree left
 * behind, against exact expected values. The tests pin down that a folder's content is deleted
 * before the folder itself, even 30000 levels deep and in a folder with thousands of entries, and
 * that links go as links. They also pin down that errors produce one line per entry and that a
 * source folder that cannot be read deletes nothing.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/OrphanPass.h"
#include "engine/PassContext.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::snapshot;

using test::exists;
using test::makeFolders;
using test::namesIn;
using test::readFile;
using test::RecordingHost;
using test::TempFolder;
using test::writeFile;

class OrphanPassTest : public test::PassFixture {
protected:
    // include decides whether subfolders are compared too; with false only the destination's
    // top-level files can be removed.
    void run(bool include = true) { removeOrphans(context(), src, dst, include); }
    // Builds a set with one destination, subfolders and orphan deletion switched on, and runs the
    // whole protectSet on it. An ASSERT failing inside this void helper only returns from the
    // helper, so the calling test carries on unless it checks for failures.
    void protect(const std::string& source, const std::string& destination,
                 const std::vector<std::string>& exclusions = {}) {
        ProtectedSet set;
        ASSERT_TRUE(set.sourceFolder.assign(source));
        ASSERT_TRUE(set.addDestination(destination));
        for (const std::string& excluded : exclusions)
            ASSERT_TRUE(set.addExclusion(excluded));
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        protectSet(context(), set);
    }
};

TEST_F(OrphanPassTest, OrphanedFileIsDeletedAndLoggedOnlyWithFileDetail) {
    // The same layout is run twice, with and without file detail. The host is replaced each round
    // so lines do not pile up, and every file is written again because the first round deleted
    // gone.txt.
    for (bool detail : {false, true}) {
        SCOPED_TRACE(detail);
        host = RecordingHost();
        settings.logFileDetail = detail ? 1 : 0;
        writeFile(src + "keep.txt", "k");
        writeFile(dst + "/keep.txt", "k");
        writeFile(dst + "/gone.txt", "g");
        run();
        EXPECT_EQ(namesIn(dst), std::vector<std::string>{"keep.txt"});
        std::vector<std::string> expected;
        // Only the log line depends on logFileDetail; one status text and one repaint flag of
        // false are expected either way.
        if (detail)
            expected.push_back("Deleted orphaned file " + dst + "/gone.txt");
        EXPECT_EQ(host.lines, expected);
        EXPECT_EQ(host.statuses,
                  std::vector<std::string>{"Deleting orphaned file " + dst + "/gone.txt"});
        EXPECT_EQ(host.repaints, std::vector<bool>{false});
    }
}

TEST_F(OrphanPassTest, ReadOnlyOrphanIsDeleted) {
    writeFile(src + "keep.txt", "k");
    writeFile(dst + "/ro.txt", "r");
    ::chmod((dst + "/ro.txt").c_str(), 0444);
    run();
    EXPECT_TRUE(namesIn(dst).empty());
}

TEST_F(OrphanPassTest, OrphanedTreeIsDeletedInnermostFirst) {
    settings.logFileDetail = 1;
    writeFile(src + "keep.txt", "k");
    writeFile(dst + "/old/a.txt", "a");
    writeFile(dst + "/old/inner/b.txt", "b");
    run();
    EXPECT_TRUE(namesIn(dst).empty());
    // Four lines: two files and two folders, all logged because logFileDetail is 1.
    ASSERT_EQ(host.lines.size(), 4u);
    // Position of a line in the log, or the log's size when the line is absent, so a missing line
    // fails the ordering check rather than passing it.
    auto at = [&](const std::string& line) {
        return std::find(host.lines.begin(), host.lines.end(), line) - host.lines.begin();
    };
    EXPECT_LT(at("Deleted orphaned file " + dst + "/old/inner/b.txt"),
              at("Deleted orphaned folder " + dst + "/old/inner"));
    EXPECT_EQ(host.lines.back(), "Deleted orphaned folder " + dst + "/old");
    // A whole orphaned tree gets a single status text, for its top folder, not one per entry
    // inside.
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Deleting orphaned folder " + dst + "/old"});
}

TEST_F(OrphanPassTest, WithoutSubfoldersOnlyTopFilesAreCompared) {
    writeFile(src + "keep.txt", "k");
    writeFile(dst + "/old/a.txt", "a");
    writeFile(dst + "/top.txt", "t");
    // With subfolders off, top.txt goes while the folder old is neither compared nor deleted, and
    // its content stays.
    run(false);
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"old"});
    EXPECT_TRUE(exists(dst + "/old/a.txt"));
}

// Orphans are matched by name alone. A destination file whose name is a source folder stays. A
// destination folder whose name is a source file loses everything inside it but is itself kept.
TEST_F(OrphanPassTest, OrphansAreFoundByNameWhateverTheirKind) {
    makeFolders(src + "was-file");
    writeFile(src + "was-folder", "now a file");
    writeFile(dst + "/was-file", "stays: a folder of that name exists in the source");
    writeFile(dst + "/was-folder/inside.txt", "i");
    makeFolders(dst + "/was-folder/deeper");
    run();
    EXPECT_EQ(readFile(dst + "/was-file"), "stays: a folder of that name exists in the source");
    EXPECT_TRUE(namesIn(dst + "/was-folder").empty());  // emptied, kept
}

// No exclusion is set up here, so Temp is walked like any other folder: left.txt goes and
// still.txt stays.
TEST_F(OrphanPassTest, ExcludedSourceFolderIsComparedLikeAnyOther) {
    writeFile(src + "Temp/still.txt", "s");
    writeFile(dst + "/Temp/still.txt", "s");
    writeFile(dst + "/Temp/left.txt", "l");
    run();
    EXPECT_EQ(namesIn(dst + "/Temp"), std::vector<std::string>{"still.txt"});
}

TEST_F(OrphanPassTest, DestinationWithTrailingSlashJoinsWithOneSlash) {
    settings.logFileDetail = 1;
    writeFile(src + "keep.txt", "k");
    writeFile(dst + "/gone.txt", "g");
    // The slash is added only after the files are written. The expected line is dst plus
    // "gone.txt", so exactly one slash separates the folder from the name.
    dst += "/";
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Deleted orphaned file " + dst + "gone.txt"});
}

TEST_F(OrphanPassTest, UndeletableFileGivesOneFolderLinePerEnclosingFolder) {
    writeFile(src + "keep.txt", "k");
    writeFile(dst + "/old/mid/stuck.txt", "s");
    // Makes the file undeletable; where that cannot be done the test is skipped.
    test::ScopedImmutable stuck(dst + "/old/mid/stuck.txt");
    if (!stuck.applied())
        GTEST_SKIP() << "cannot make a file immutable here (needs root on ext4)";
    run();
    // A failed file does not stop the pass from trying each enclosing folder, innermost first.
    // Each attempt fails with its own error text, and no question is put to the user.
    std::vector<std::string> expected = {
        "Error deleting orphaned file " + dst + "/old/mid/stuck.txt (Operation not permitted)",
        "Error deleting orphaned folder " + dst + "/old/mid (Directory not empty)",
        "Error deleting orphaned folder " + dst + "/old (Directory not empty)"};
    EXPECT_EQ(host.lines, expected);
    EXPECT_TRUE(exists(dst + "/old/mid/stuck.txt"));
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(OrphanPassTest, MissingSourceDeletesNothing) {
    writeFile(dst + "/a.txt", "a");
    writeFile(dst + "/sub/b.txt", "b");
    // The fixture never creates src here, so one error line is logged and both the top-level file
    // and the one in a subfolder survive.
    run();
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Error reading source folder, nothing deleted: " + src +
                                       " (No such file or directory)"});
    EXPECT_TRUE(exists(dst + "/a.txt"));
    EXPECT_TRUE(exists(dst + "/sub/b.txt"));
}

TEST_F(OrphanPassTest, UnreadableSourceSubfolderDeletesNothingBelowIt) {
    writeFile(src + "private/x.txt", "x");
    writeFile(dst + "/private/x.txt", "x");
    writeFile(dst + "/private/y.txt", "y");
    ::chmod((src + "private").c_str(), 0);
    test::ScopedNoPermissionOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "cannot drop the permission override here";
    run();
    EXPECT_EQ(namesIn(dst + "/private"), (std::vector<std::string>{"x.txt", "y.txt"}));
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(OrphanPassTest, SourceSubfolderReplacedByALinkKeepsTheDestinationFolder) {
    writeFile(tmp / "elsewhere/x.txt", "x");
    makeFolders(src);
    // The source entry "sub" is a link to a folder elsewhere; the destination folder of that name
    // and its only-here content must survive.
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (src + "sub").c_str()), 0);
    writeFile(dst + "/sub/only-here.txt", "o");
    run();
    EXPECT_TRUE(exists(dst + "/sub/only-here.txt"));
}

TEST_F(OrphanPassTest, OrphanedLinksAreRemovedAsLinks) {
    writeFile(tmp / "outside/precious.txt", "p");
    writeFile(src + "keep.txt", "k");
    makeFolders(dst + "/old");
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (dst + "/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (dst + "/old/also-outside").c_str()), 0);
    // One link sits at the top and one inside an orphaned folder. Both must go without following
    // them, so the linked folder's content is untouched.
    run();
    EXPECT_TRUE(namesIn(dst).empty());
    EXPECT_EQ(namesIn(tmp / "outside"), std::vector<std::string>{"precious.txt"});
}

TEST_F(OrphanPassTest, DestinationHoldingTheSourceIsRefusedAndTheSourceUntouched) {
    struct Case {
        const char* name;
        std::string source, destination;
        // refused is false when the destination path leads through a folder that does not exist,
        // so resolving it fails before any check.
        bool refused;  // otherwise the source cannot even be read by that path
    } cases[] = {
        {"SourceInsideDestination", tmp / "outer/src/", tmp / "outer", true},
        {"SameFolder", tmp / "outer/src/", tmp / "outer/src", true},
        {"SameFolderThroughALink", tmp / "outer/src/", tmp / "link-to-src/", true},
        {"NotYetExistingDestinationOfItsParent", tmp / "outer/new/../src", tmp / "outer/new/..",
         false},
    };
    writeFile(tmp / "outer/src/a.txt", "a");
    writeFile(tmp / "outer/src/sub/b.txt", "b");
    writeFile(tmp / "outer/unrelated.txt", "u");
    ASSERT_EQ(::symlink((tmp / "outer/src").c_str(), (tmp / "link-to-src").c_str()), 0);
    // Every case must leave the tree under outer exactly as this snapshot shows.
    const auto before = snapshot(tmp / "outer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the lines are cleared between cases; each case expects its error as the second line
        // of its own run.
        host.lines.clear();
        protect(c.source, c.destination);
        if (c.refused) {
            ASSERT_EQ(host.lines.size(), 2u);
            EXPECT_EQ(host.lines[1],
                      "Error: destination contains the source folder: " + c.destination);
        } else {
            EXPECT_EQ(host.lines.at(1),
                      "Error reading source folder: " + c.source + " (No such file or directory)");
        }
        EXPECT_EQ(snapshot(tmp / "outer"), before);
    }
}

// The destination lies inside the source and is excluded by a path ending in a slash. Running
// twice checks that the second run neither copies backup into itself nor deletes it as an orphan.
TEST_F(OrphanPassTest, ExcludedDestinationInsideTheSourceHoldsOneCopy) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "sub/b.txt", "b");
    const std::string inside = src + "backup";
    protect(src, inside, {inside + "/"});
    protect(src, inside, {inside + "/"});
    EXPECT_EQ(namesIn(inside), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(namesIn(inside + "/sub"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(namesIn(src), (std::vector<std::string>{"a.txt", "backup", "sub"}));
}

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

// Counts the lines and keeps the first and the last: the lines of a deep
// tree are far too long to keep them all.
class CountingHost : public test::RecordingHost {
public:
    // The first line is kept only when count is still zero. Any line that does not start with the
    // folder-deletion text is collected in others, because a chain of bare folders should give
    // nothing else.
    void addLogLine(const std::string& text) override {
        if (count++ == 0)
            first = text;
        last = text;
        // rfind with position 0 can only match at the start, so this is a prefix test.
        if (text.rfind("Deleted orphaned folder ", 0) != 0)
            others.push_back(text);
    }
    std::size_t count = 0;
    std::string first;
    std::string last;
    std::vector<std::string> others;
};

TEST(DeepOrphanTest, AChainThirtyThousandFoldersDeepIsDeletedInnermostFirst) {
    constexpr int Depth = 30000;
    TempFolder tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    writeFile(src + "/keep.txt", "k");
    writeFile(dst + "/keep.txt", "k");
    makeFolders(dst + "/chain");
    // Made one level at a time from a handle: the whole path is far longer
    // than any path the system takes.
    int fd = ::open((dst + "/chain").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < Depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);

    CountingHost host;
    Settings settings;
    WarningPrompt warnings;
    removeOrphans(PassContext{host, settings, warnings}, src, dst, true);
    // The streamed message is evaluated only when the expectation fails, that is when others is
    // not empty, so front() is not called on an empty vector.
    EXPECT_TRUE(host.others.empty()) << host.others.front();
    // 30000 lines for the d folders plus one for chain. keep.txt exists in the source, so it is
    // not deleted.
    EXPECT_EQ(host.count, std::size_t{Depth} + 1);
    std::string deepest = dst + "/chain";
    // Rebuilds the deepest path, 30000 "/d" segments long, to match the first line logged.
    for (int level = 0; level < Depth; ++level)
        deepest += "/d";
    EXPECT_EQ(host.first, "Deleted orphaned folder " + deepest);
    EXPECT_EQ(host.last, "Deleted orphaned folder " + dst + "/chain");
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"keep.txt"});
}

// The lines deleting an orphaned folder gives, as the listing orders it:
// each entry in turn, a folder's lines after its content, the folder last.
void expectedDeletion(const std::string& path, std::vector<std::string>& lines) {
    // Entries are gathered in readdir order and the folder is closed before any recursion, so at
    // most one listing is open at a time.
    std::vector<std::pair<std::string, bool>> entries;
    DIR* dir = ::opendir(path.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(name, d->d_type == DT_DIR);
    }
    ::closedir(dir);
    // Subfolders expand in place, in listing order, and the folder's own line comes after all its
    // content.
    for (const auto& [name, folder] : entries) {
        if (folder)
            expectedDeletion(path + "/" + name, lines);
        else
            lines.push_back("Deleted orphaned file " + path + "/" + name);
    }
    lines.push_back("Deleted orphaned folder " + path);
}

TEST(WideOrphanTest, AFolderOfManyEntriesIsDeletedInListingOrder) {
    TempFolder tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    writeFile(src + "/keep.txt", "k");
    writeFile(dst + "/keep.txt", "k");
    // More entries than are read whole, with folders among them.
    for (int i = 0; i < 9000; ++i)
        writeFile(dst + "/wide/f" + std::to_string(i), "");
    // Twelve subfolders, each with a file and a deeper folder, so recursion happens in the middle
    // of the long listing.
    for (int i = 0; i < 12; ++i) {
        writeFile(dst + "/wide/sub" + std::to_string(i) + "/a", "a");
        writeFile(dst + "/wide/sub" + std::to_string(i) + "/deeper/b", "b");
    }
    std::vector<std::string> expected;
    // The expected lines must be built before the run, because the run deletes the tree being
    // listed.
    expectedDeletion(dst + "/wide", expected);
    RecordingHost host;
    Settings settings;
    settings.logFileDetail = 1;
    WarningPrompt warnings;
    removeOrphans(PassContext{host, settings, warnings}, src, dst, true);
    EXPECT_EQ(host.lines, expected);
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace sorvel

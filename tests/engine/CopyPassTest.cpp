/*
 * Exercises copyAndUpdate, the pass that copies new and changed files from a source folder into a
 * destination, through a PassFixture. The tests use its settings, warning prompt, and a
 * RecordingHost that records log lines, status texts, repaints and questions. Each test builds
 * files under src and dst, calls run(), then checks the destination tree and what the host
 * recorded. The cases cover the order of folder creation, subfolders and exclusions, the
 * write-time comparison that decides whether a copy is stale, and permissions, links and special
 * files. They also cover how errors are logged and asked about, with the warning prompt deciding
 * whether later errors ask again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/CopyPass.h"
#include "engine/PassContext.h"
#include "engine/PassFixture.h"
#include "engine/WarningPrompt.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::modeOf;
using test::namesIn;
using test::readFile;
using test::RecordingHost;
using test::setWriteTime;
using test::TempFolder;
using test::writeFile;
using test::writeTimeOf;

// 2026-03-14 10:00:00 UTC, the start of an hour.
constexpr std::int64_t HourStart = 1773482400;

class CopyPassTest : public test::PassFixture {
protected:
    // Passes the fixture's context, both folders, the subfolder choice and the set, whose
    // exclusions the pass applies.
    void run(bool include = true) { copyAndUpdate(context(), src, dst, include, set); }
    // A sorted copy of the log lines, for checks where the order of lines across the tree is not
    // fixed.
    std::vector<std::string> sortedLines() const {
        auto lines = host.lines;
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Starts with no exclusions. The exclusion tests add theirs before calling run().
    ProtectedSet set;
};

TEST_F(CopyPassTest, CopiesNewFilesAndFoldersThenLeavesThemAlone) {
    settings.logFileDetail = 1;
    writeFile(src + "a.txt", "alpha");
    writeFile(src + "sub/b.txt", "beta");
    ::chmod((src + "a.txt").c_str(), 0640);
    // A nanosecond part is set so the check below shows that fractions of a second are carried to
    // the copy as well.
    setWriteTime(src + "a.txt", HourStart + 5, 123456789);

    run();

    ASSERT_FALSE(host.lines.empty());
    // The destination root is always the first line, before any copy or subfolder.
    EXPECT_EQ(host.lines.front(), "Created destination folder: " + dst);
    std::vector<std::string> expected = {
        "Copied " + src + "a.txt-->" + dst + "/a.txt",
        "Copied " + src + "sub/b.txt-->" + dst + "/sub/b.txt",
        "Created destination folder: " + dst,
        "Created destination folder: " + dst + "/sub",
    };
    EXPECT_EQ(sortedLines(), expected);
    // A folder is created before anything is copied into it.
    auto at = [&](const std::string& line) {
        return std::find(host.lines.begin(), host.lines.end(), line) - host.lines.begin();
    };
    EXPECT_LT(at("Created destination folder: " + dst + "/sub"),
              at("Copied " + src + "sub/b.txt-->" + dst + "/sub/b.txt"));
    EXPECT_EQ(readFile(dst + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(dst + "/sub/b.txt"), "beta");
    // Permission bits follow the source: 0640 here, not the mode a newly written file would get.
    EXPECT_EQ(modeOf(dst + "/a.txt") & 07777, 0640u);
    struct stat st;
    ASSERT_EQ(::stat((dst + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, HourStart + 5);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_TRUE(host.questions.empty());

    host.lines.clear();
    host.statuses.clear();
    // A second run over an unchanged tree finds nothing stale, so it records neither log lines nor
    // status texts.
    run();
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.statuses.empty());
}

TEST_F(CopyPassTest, WithoutSubfoldersOnlyTopFilesAreCopied) {
    settings.logFileDetail = 1;
    writeFile(src + "a.txt", "alpha");
    writeFile(src + "sub/b.txt", "beta");
    run(false);
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"a.txt"});
    // Two lines: the destination folder and the one top-level copy. sub is neither created nor
    // logged.
    EXPECT_EQ(host.lines.size(), 2u);
}

TEST_F(CopyPassTest, WithoutFileDetailOnlyFolderLinesAreLogged) {
    writeFile(src + "a.txt", "alpha");
    writeFile(src + "sub/b.txt", "beta");
    run();
    std::vector<std::string> expected = {"Created destination folder: " + dst,
                                         "Created destination folder: " + dst + "/sub"};
    // Without file detail, files are still copied, but only folder creations are logged.
    EXPECT_EQ(sortedLines(), expected);
    EXPECT_EQ(readFile(dst + "/sub/b.txt"), "beta");
}

TEST_F(CopyPassTest, StatusLineShowsEachCopyAndFolder) {
    writeFile(src + "sub/b.txt", "beta");
    run();
    std::vector<std::string> expected = {"Creating folder " + dst,
                                         "Creating folder " + dst + "/sub",
                                         "Protecting " + src + "sub/b.txt"};
    // Status texts come in order: each folder as it is created, then the file, named by its source
    // path. Every one asks for a repaint.
    EXPECT_EQ(host.statuses, expected);
    EXPECT_TRUE(std::all_of(host.repaints.begin(), host.repaints.end(), [](bool r) { return r; }));
}

struct ExclusionCase {
    const char* name;
    std::string exclusion;  // "~" stands for the temporary folder
    bool excluded;
};

void PrintTo(const ExclusionCase& c, std::ostream* os) {
    *os << c.name;
}

class ExclusionTest : public CopyPassTest, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(ExclusionTest, MatchesWholePathWithTrailingSlashIgnoringCase) {
    std::string exclusion = GetParam().exclusion;
    // Swaps the single '~' of each case for the temporary folder, so the exclusion is an absolute
    // path.
    exclusion.replace(exclusion.find('~'), 1, tmp.path());
    ASSERT_TRUE(set.addExclusion(exclusion));
    writeFile(src + "Temp/t.txt", "t");
    writeFile(src + "Keep/k.txt", "k");
    run();
    EXPECT_EQ(exists(dst + "/Temp"), !GetParam().excluded);
    EXPECT_TRUE(exists(dst + "/Keep/k.txt"));
}

// Only the whole folder path with a trailing slash excludes, and letter case is ignored.
// "~/src/Temp" without its slash excludes nothing. An exclusion of the source itself is not
// applied, so Keep is still copied.
INSTANTIATE_TEST_SUITE_P(Cases, ExclusionTest,
                         ::testing::Values(ExclusionCase{"Exact", "~/src/Temp/", true},
                                           ExclusionCase{"OtherCase", "~/SRC/tEMP/", true},
                                           ExclusionCase{"NoTrailingSlash", "~/src/Temp", false},
                                           ExclusionCase{"OutsideTheSource", "~/other/Temp/",
                                                         false},
                                           ExclusionCase{"TheSourceItself", "~/src/", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyPassTest, ExcludedFolderHidesEverythingBelowIt) {
    ASSERT_TRUE(set.addExclusion(src + "a/Temp/"));
    writeFile(src + "a/Temp/deep/t.txt", "t");
    writeFile(src + "a/x.txt", "x");
    run();
    // The exclusion hides the whole subtree, so a gets only x.txt and no Temp folder at all.
    EXPECT_EQ(namesIn(dst + "/a"), std::vector<std::string>{"x.txt"});
}

struct TimeCase {
    const char* name;
    std::int64_t source;
    std::int64_t destination;
    bool updated;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteTimeTest : public CopyPassTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(WriteTimeTest, StaleOnlyWhenTimesCountAsDifferent) {
    settings.logFileDetail = 1;
    writeFile(src + "f.txt", "new");
    writeFile(dst + "/f.txt", "old");
    setWriteTime(src + "f.txt", GetParam().source);
    setWriteTime(dst + "/f.txt", GetParam().destination);
    run();
    EXPECT_EQ(readFile(dst + "/f.txt"), GetParam().updated ? "new" : "old");
    std::vector<std::string> expected;
    if (GetParam().updated)
        expected.push_back("Updated: " + src + "f.txt-->" + dst + "/f.txt");
    EXPECT_EQ(host.lines, expected);
    // sameWriteTime is checked directly with the same times, so the helper and the pass must agree
    // on every case.
    EXPECT_EQ(sameWriteTime(FileTime{GetParam().destination, 0}, FileTime{GetParam().source, 0}),
              !GetParam().updated);
}

// Worked cases: 2 s apart either way counts as the same. 3 s counts as different, and so does a
// destination newer than the source. One second apart across the start of an hour counts as
// different, while 2 s apart before the epoch counts as the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTimeTest,
    ::testing::Values(TimeCase{"Equal", HourStart + 100, HourStart + 100, false},
                      TimeCase{"TwoSecondsApart", HourStart + 100, HourStart + 102, false},
                      TimeCase{"TwoSecondsOtherWay", HourStart + 102, HourStart + 100, false},
                      TimeCase{"ThreeSecondsApart", HourStart + 100, HourStart + 103, true},
                      TimeCase{"AcrossTheHour", HourStart - 1, HourStart, true},
                      TimeCase{"WholeHourApart", HourStart + 100, HourStart + 3700, true},
                      TimeCase{"DestinationNewer", HourStart + 100, HourStart + 200, true},
                      TimeCase{"BeforeTheEpoch", -3600 + 10, -3600 + 12, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyPassTest, FractionsOfASecondNeverCount) {
    // Only whole seconds are compared, so 999999999 ns against 0 is equal.
    EXPECT_TRUE(sameWriteTime(FileTime{HourStart + 5, 999999999}, FileTime{HourStart + 5, 0}));
}

// Same content and write time but different permissions still counts as stale. The copy takes the
// source's 0600.
TEST_F(CopyPassTest, AttributeOnlyDifferenceIsCopiedAgain) {
    settings.logFileDetail = 1;
    writeFile(src + "f.txt", "same");
    writeFile(dst + "/f.txt", "same");
    ::chmod((src + "f.txt").c_str(), 0600);
    ::chmod((dst + "/f.txt").c_str(), 0644);
    setWriteTime(src + "f.txt", HourStart);
    setWriteTime(dst + "/f.txt", HourStart);
    run();
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Updated: " + src + "f.txt-->" + dst + "/f.txt"});
    EXPECT_EQ(modeOf(dst + "/f.txt") & 07777, 0600u);
}

// A 0444 destination is replaced without asking, and its mode then matches the source.
TEST_F(CopyPassTest, ReadOnlyDestinationIsReplacedWithoutAQuestion) {
    settings.logFileDetail = 1;
    writeFile(src + "f.txt", "new");
    writeFile(dst + "/f.txt", "old");
    setWriteTime(dst + "/f.txt", HourStart);
    ::chmod((dst + "/f.txt").c_str(), 0444);
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Updated " + src + "f.txt-->" + dst + "/f.txt"});
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(readFile(dst + "/f.txt"), "new");
    EXPECT_EQ(modeOf(dst + "/f.txt") & 07777, modeOf(src + "f.txt") & 07777);
}

TEST_F(CopyPassTest, ReadOnlySourceGivesReadOnlyCopyThatStillFollowsChanges) {
    settings.logFileDetail = 1;
    writeFile(src + "f.txt", "one");
    ::chmod((src + "f.txt").c_str(), 0444);
    // A 0444 source gives a 0444 copy.
    run();
    EXPECT_EQ(modeOf(dst + "/f.txt") & 07777, 0444u);

    ::chmod((src + "f.txt").c_str(), 0644);
    writeFile(src + "f.txt", "two");
    ::chmod((src + "f.txt").c_str(), 0444);
    // The source is pushed two hours ahead, so the read-only copy is stale and must be replaced
    // despite its mode.
    setWriteTime(src + "f.txt", HourStart + 7200);
    host.lines.clear();
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Updated " + src + "f.txt-->" + dst + "/f.txt"});
    EXPECT_EQ(readFile(dst + "/f.txt"), "two");
    EXPECT_EQ(modeOf(dst + "/f.txt") & 07777, 0444u);
}

// A folder at the destination where the source has a file is an update error carrying the system's
// reason. It is asked about once, and the folder is left in place.
TEST_F(CopyPassTest, FolderWhereSourceHasFileIsAnUpdateError) {
    writeFile(src + "f", "file");
    test::makeFolders(dst + "/f");
    run();
    const std::string detail = src + "f-->" + dst + "/f";
    EXPECT_EQ(host.lines, std::vector<std::string>{"Update error: " + detail + " (Is a directory)"});
    EXPECT_EQ(host.questions,
              std::vector<std::string>{"Update error: " + detail +
                                       "\nDo you want to continue these warnings?"});
    EXPECT_TRUE(exists(dst + "/f"));
}

// A file standing where the source has a folder makes every copy into that
// folder fail, which is how these tests stage copy errors even as root.
void stageCopyErrors(const std::string& src, const std::string& dst) {
    writeFile(src + "sub/x.txt", "x");
    writeFile(src + "sub/y.txt", "y");
    writeFile(dst + "/sub", "a file, not a folder");
}

// While a question is still showing, the second copy error is logged but not asked again.
TEST_F(CopyPassTest, CopyErrorsAreLoggedAndAskedOnceWhileAQuestionIsOpen) {
    stageCopyErrors(src, dst);
    host.leaveQuestionsOpen = true;
    run();
    std::vector<std::string> expected = {
        "Copy error: " + src + "sub/x.txt-->" + dst + "/sub/x.txt (Not a directory)",
        "Copy error: " + src + "sub/y.txt-->" + dst + "/sub/y.txt (Not a directory)"};
    EXPECT_EQ(sortedLines(), expected);
    ASSERT_EQ(host.questions.size(), 1u);
    // The line ends with the system's reason; the question asks as written.
    const std::string reason = " (Not a directory)";
    // The question is the logged line without its reason, followed by the continue prompt.
    EXPECT_TRUE(host.questions[0] == host.lines[0].substr(0, host.lines[0].size() - reason.size()) +
                                         "\nDo you want to continue these warnings?");
    EXPECT_TRUE(warnings.showing());
    EXPECT_EQ(readFile(dst + "/sub"), "a file, not a folder");
}

// Answering Yes lets the next error ask again, giving two questions for two errors. Answering No
// suppresses later questions, so the third run logs both errors but asks nothing.
TEST_F(CopyPassTest, NoMeansNoMoreQuestionsYesMeansAskAgain) {
    stageCopyErrors(src, dst);
    host.answers = {true};
    run();
    EXPECT_EQ(host.questions.size(), 2u);  // answered Yes each time, so asked each time

    host.questions.clear();
    host.answers = {false};
    run();
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(warnings.suppressed());
    host.lines.clear();
    run();
    EXPECT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.questions.size(), 1u);
}

// Only the last folder of a destination is created. A missing parent gives an error line and a
// question, and nothing is created under tmp.
TEST_F(CopyPassTest, DestinationWithMissingParentIsNotCreated) {
    writeFile(src + "a.txt", "a");
    dst = tmp / "missing/deeper";
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error creating destination folder: " + dst +
                                                   " (No such file or directory)"});
    EXPECT_EQ(host.questions,
              std::vector<std::string>{"Error creating destination folder: " + dst +
                                       "\nDo you want to continue these warnings?"});
    EXPECT_FALSE(exists(tmp / "missing"));
}


TEST_F(CopyPassTest, DestinationWithTrailingSlashJoinsWithOneSlash) {
    settings.logFileDetail = 1;
    writeFile(src + "a.txt", "a");
    test::makeFolders(dst);
    // A trailing slash on the destination must not give a doubled slash when names are joined.
    dst += "/";
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Copied " + src + "a.txt-->" + dst + "a.txt"});
}

// Links are recreated with their target text, even a dangling one, so nothing outside the source
// is reached. A second run sees them as unchanged.
TEST_F(CopyPassTest, LinksAreMirroredAsLinksAndNeverFollowed) {
    settings.logFileDetail = 1;
    writeFile(tmp / "outside/secret.txt", "secret");
    test::makeFolders(src);
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (src + "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("../nowhere", (src + "dangling").c_str()), 0);
    run();
    char target[256] = {};
    ASSERT_GT(::readlink((dst + "/to-folder").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), tmp / "outside");
    EXPECT_TRUE(S_ISLNK(modeOf(dst + "/dangling")));
    // Three lines: the destination folder and the two links.
    EXPECT_EQ(host.lines.size(), 3u);  // the folder and the two links

    host.lines.clear();
    run();
    EXPECT_TRUE(host.lines.empty());
}

// A link at the destination where the source has a folder fails the copy with "Not a directory".
// The link's target folder keeps only its own file.
TEST_F(CopyPassTest, LinkAtDestinationIsNeverWrittenThrough) {
    writeFile(src + "sub/x.txt", "x");
    writeFile(tmp / "outside/keep.txt", "keep");
    test::makeFolders(dst);
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (dst + "/sub").c_str()), 0);
    run();
    EXPECT_EQ(namesIn(tmp / "outside"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Copy error: " + src + "sub/x.txt-->" + dst +
                                       "/sub/x.txt (Not a directory)"});
}

// A FIFO is skipped without a line. The one line is the destination folder's creation.
TEST_F(CopyPassTest, SpecialFilesAreLeftOutQuietly) {
    test::makeFolders(src);
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0644), 0);
    run();
    EXPECT_FALSE(exists(dst + "/pipe"));
    EXPECT_EQ(host.lines.size(), 1u);
}

// The destination inside the source is not copied into itself, so it holds only a.txt. A second
// run finds nothing to do.
TEST_F(CopyPassTest, DestinationInsideTheSourceIsNotCopiedIntoItself) {
    writeFile(src + "a.txt", "a");
    dst = src + "backup";
    run();
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"a.txt"});
    host.lines.clear();
    run();
    EXPECT_TRUE(host.lines.empty());
}

// The same holds when the destination is reached through a link. No line is logged, since the
// folder exists and file detail is off.
TEST_F(CopyPassTest, LinkedDestinationInsideTheSourceIsNotCopiedIntoItself) {
    writeFile(src + "a.txt", "a");
    test::makeFolders(src + "backup");
    dst = tmp / "link-to-backup";
    ASSERT_EQ(::symlink((src + "backup").c_str(), dst.c_str()), 0);
    run();
    EXPECT_EQ(namesIn(src + "backup"), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(CopyPassTest, PathTooLongForTheEngineIsACopyErrorAndSkipped) {
    // A destination of 960 characters: "short" still fits, a 70-character name does not.
    std::string deep = tmp.path();
    // 201-character steps are added while they still fit under 960. The padding then brings deep
    // to exactly 960 characters: "/short" makes 966, while the 70-character name makes 1031 and
    // fails.
    while (deep.size() + 201 < 960)
        deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(960 - deep.size() - 1, 'e');
    test::makeFolders(deep);
    const std::string name(70, 'f');
    writeFile(src + name, "f");
    writeFile(src + "short", "s");
    dst = deep;
    run();
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Copy error: " + src + name + "-->" + deep + "/" + name +
                                       " (File name too long)"});
    EXPECT_EQ(namesIn(deep), std::vector<std::string>{"short"});
}

TEST_F(CopyPassTest, FailedUpdateOnFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    // A 64k tmpfs over dst. The test is skipped if it cannot be mounted.
    test::ScopedTmpfs small(dst, "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    writeFile(dst + "/big.bin", "old contents");
    setWriteTime(dst + "/big.bin", HourStart);
    writeFile(src + "big.bin", std::string(512 * 1024, 'n'));
    run();
    // A 512 KiB update cannot fit, so it fails with the system's reason. The old file keeps its
    // contents and no temporary file is left beside it.
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Update error: " + src + "big.bin-->" + dst +
                                       "/big.bin (No space left on device)"});
    EXPECT_EQ(readFile(dst + "/big.bin"), "old contents");
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"big.bin"});
}

TEST_F(CopyPassTest, ReadOnlyFileSystemGivesCopyErrors) {
    test::ScopedTmpfs mount(dst, "size=64k");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason();
    // After remounting read-only, every copy fails and the destination stays empty.
    if (!mount.remount("ro"))
        GTEST_SKIP() << "cannot remount the tmpfs read-only";
    writeFile(src + "a.txt", "a");
    run();
    EXPECT_EQ(host.lines,
              std::vector<std::string>{"Copy error: " + src + "a.txt-->" + dst +
                                       "/a.txt (Read-only file system)"});
    EXPECT_TRUE(namesIn(dst).empty());
}

}  // namespace
}  // namespace sorvel

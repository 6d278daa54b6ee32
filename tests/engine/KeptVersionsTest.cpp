/*
 * Checks that a mirror pass with version keeping moves each destination entry it would delete or
 * replace into a per-run versions folder under the destination, and that this keeping changes
 * nothing else. The parameterized tests each run once with one and once with two walk threads.
 * They cover what gets kept and the summary line, that the per-file log lines stay unchanged,
 * restoring with restoreKept, retention by age and size cap, the reserved versions folder name,
 * entries on another file system, and preview runs. A final fork-and-kill test shows that
 * interrupted runs never leave a partial file and never lose contents that were once mirrored.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/KeptVersions.h"
#include "engine/ProtectionRun.h"
#include "support/TempFolder.h"
#include "engine/PassFixture.h"

namespace sorvel {
namespace {

using test::exists;
using test::makeFolders;
using test::modeOf;
using test::namesIn;
using test::readFile;
using test::snapshot;
using test::writeFile;

// A fixed start, so that the run's versions folder has a known name.
constexpr std::time_t RunStart = 1781258400;  // a June day in 2026
// Seconds in a day; earlier runs are dated relative to RunStart, so RunStart - Day names the run
// before the one under test.
constexpr std::int64_t Day = 24 * 3600;

// What a moved entry must keep: an equal inode shows it was renamed, not copied. An inode of 0
// means the path could not be read.
struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
    std::int64_t writeTime = 0;
    std::string contents;  // the link's target for a link
};

// Uses lstat so that a link is described itself, not what it points to. A missing path gives an
// all-default Identity.
Identity identityAt(const std::string& path) {
    struct stat st {};
    Identity id;
    if (::lstat(path.c_str(), &st) != 0)
        return id;
    id.inode = st.st_ino;
    id.mode = st.st_mode;
    id.writeTime = st.st_mtim.tv_sec;
    // A failed readlink returns -1, which max clamps to 0 so contents stays empty. The read is
    // capped at 255 bytes. Folders and other kinds get no contents.
    if (S_ISLNK(st.st_mode)) {
        char target[256] = {};
        id.contents.assign(target, static_cast<std::size_t>(
                                       std::max<ssize_t>(0, ::readlink(path.c_str(), target, 255))));
    } else if (S_ISREG(st.st_mode)) {
        id.contents = readFile(path);
    }
    return id;
}

// Each test runs once for each WalkThreads value; keeping passes GetParam to the pass.
class KeptVersionsTest : public test::PassFixture,
                         public ::testing::WithParamInterface<WalkThreads> {
protected:
    // One set from src to dst, subfolders included. The removal cases need orphan deletion on, so
    // it is the default.
    ProtectedSet makeSet(bool deleteOrphans = true) {
        ProtectedSet set;
        (void)set.name.assign("kept");
        (void)set.sourceFolder.assign(src);
        (void)set.addDestination(dst);
        set.includeSubfolders = 1;
        set.deleteOrphans = deleteOrphans ? 1 : 0;
        return set;
    }
    // runStart also names the run's versions folder through versionStamp, so tests pass a fixed
    // start to predict that folder.
    PassContext keeping(std::time_t start = RunStart, int days = 30) {
        PassContext c = context();
        c.keepVersionsDays = days;
        c.runStart = start;
        c.threads = GetParam();
        c.syncDestinations = false;
        return c;
    }
    std::string runFolder(std::time_t start = RunStart) const {
        return dst + "/.sorvel-versions/" + versionStamp(start);
    }
    // host.lines is cleared first, so afterwards it holds only this run's lines, which the tests
    // read with back() and at(1).
    void mirror(std::time_t start = RunStart, int days = 30) {
        host.lines.clear();
        protectSet(keeping(start, days), makeSet());
    }
    // Makes a source file newer than its copy, so that the run replaces it.
    void change(const std::string& relative, const std::string& contents) {
        writeFile(src + relative, contents);
        // Two hours ahead makes the source newer than its copy even when both were written in the
        // same second.
        test::setWriteTime(src + relative, std::time(nullptr) + 7200);
    }
};

// What a run keeps, and how it comes to need keeping.
struct KeptCase {
    // Shown in SCOPED_TRACE so a failure names its case.
    const char* label;
    const char* path;  // below the source and the destination
    // Builds the entry in the source before the first run.
    std::function<void(const std::string& src)> make;
    // Runs between the two runs and makes the second run delete or replace the entry.
    std::function<void(const std::string& src)> change;
    // Chooses which count the summary line should carry: replaced or deleted.
    bool replaced;
};

const std::vector<KeptCase>& keptCases() {
    static const std::vector<KeptCase> cases = {
        {"deleted file", "gone.txt", [](const std::string& s) { writeFile(s + "gone.txt", "old"); },
         [](const std::string& s) { ::unlink((s + "gone.txt").c_str()); }, false},
        {"deleted tree", "tree",
         [](const std::string& s) {
             writeFile(s + "tree/a.txt", "a");
             writeFile(s + "tree/deeper/b.txt", "b");
         },
         [](const std::string& s) { test::removeTree(s + "tree"); }, false},
        {"replaced file", "sub/changed.txt",
         [](const std::string& s) { writeFile(s + "sub/changed.txt", "before"); },
         [](const std::string& s) {
             writeFile(s + "sub/changed.txt", "after, and longer");
             test::setWriteTime(s + "sub/changed.txt", std::time(nullptr) + 7200);
         },
         true},
        {"replaced read-only file", "ro.txt",
         [](const std::string& s) {
             // The source is read-only here, so the change below must make it writable to rewrite
             // it, then set it back.
             writeFile(s + "ro.txt", "read only before");
             ::chmod((s + "ro.txt").c_str(), 0444);
         },
         [](const std::string& s) {
             ::chmod((s + "ro.txt").c_str(), 0644);
             writeFile(s + "ro.txt", "read only after");
             ::chmod((s + "ro.txt").c_str(), 0444);
             test::setWriteTime(s + "ro.txt", std::time(nullptr) + 7200);
         },
         true},
        {"deleted link", "link", [](const std::string& s) { (void)::symlink("gone.txt", (s + "link").c_str()); },
         [](const std::string& s) { ::unlink((s + "link").c_str()); }, false},
        {"name with spaces", "a name with  spaces.txt",
         [](const std::string& s) { writeFile(s + "a name with  spaces.txt", "spaces"); },
         [](const std::string& s) { ::unlink((s + "a name with  spaces.txt").c_str()); }, false},
        {"non-ASCII name", "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt",
         [](const std::string& s) { writeFile(s + "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8"); },
         [](const std::string& s) {
             writeFile(s + "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8, changed");
             test::setWriteTime(s + "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt",
                                std::time(nullptr) + 7200);
         },
         true},
        {"control characters", "tab\there\nnewline",
         [](const std::string& s) { writeFile(s + "tab\there\nnewline", "control"); },
         [](const std::string& s) { ::unlink((s + "tab\there\nnewline").c_str()); }, false},
    };
    return cases;
}

// Each case starts from empty folders. The first run is dated a day earlier, so only the second
// run's folder is checked for kept entries.
TEST_P(KeptVersionsTest, EveryKindOfRemovalIsMovedIntoTheRunsVersionsFolder) {
    for (const KeptCase& c : keptCases()) {
        SCOPED_TRACE(c.label);
        test::removeTree(tmp / "src");
        test::removeTree(tmp / "dst");
        writeFile(src + "stays.txt", "stays");
        c.make(src);
        mirror(RunStart - Day);
        // A tree is followed by one of its files; anything else by itself.
        const std::string probe = std::string(c.path) + (std::string(c.path) == "tree" ? "/deeper/b.txt" : "");
        const Identity before = identityAt(dst + "/" + probe);
        // Without a copy from the first run there is nothing to compare, so the case stops here.
        ASSERT_NE(before.inode, 0u);
        c.change(src);
        mirror();
        const Identity kept = identityAt(runFolder() + "/" + probe);
        EXPECT_EQ(kept.inode, before.inode) << "moved, not copied";
        EXPECT_EQ(kept.mode, before.mode);
        EXPECT_EQ(kept.writeTime, before.writeTime);
        EXPECT_EQ(kept.contents, before.contents);
        // The mirror itself is as without keeping.
        auto mirrored = snapshot(dst);
        // erase returns the next iterator, so the loop drops every entry under .sorvel-versions
        // without skipping one.
        for (auto it = mirrored.begin(); it != mirrored.end();) {
            it = it->first.rfind(".sorvel-versions", 0) == 0 ? mirrored.erase(it) : std::next(it);
        }
        EXPECT_EQ(mirrored, snapshot(src));
        // A deleted tree counts its two files, a.txt and deeper/b.txt, not its folders.
        const std::string files = std::string(c.path) == "tree" ? "2" : "1";
        const std::string summary = c.replaced
                                        ? "Kept 0 deleted and 1 replaced files in " + runFolder()
                                        : "Kept " + files + " deleted and 0 replaced files in " +
                                              runFolder();
        ASSERT_FALSE(host.lines.empty());
        EXPECT_EQ(host.lines.back(), summary);
        EXPECT_TRUE(test::errorLines(host.lines).empty());
    }
}

// The first pass keeps nothing (0 days) and gives the reference lines. The whole state is then
// rebuilt and the same change is made with keeping on.
TEST_P(KeptVersionsTest, TheWrittenLinesStayAndOnlyTheSummaryIsAdded) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "b.txt", "b");
    writeFile(src + "old/x.txt", "x");
    writeFile(src + "old/y/z.txt", "z");
    mirror(RunStart - Day);
    // Set after the first mirror, so both compared passes log per-file lines.
    settings.logFileDetail = 1;
    test::removeTree(src + "old");
    ::unlink((src + "b.txt").c_str());
    change("a.txt", "A");
    host.lines.clear();
    // Expected summary later: 3 deleted (b.txt, old/x.txt, old/y/z.txt) and 1 replaced (a.txt).
    protectSet(keeping(RunStart, 0), makeSet());  // kept nothing: the written lines
    const std::vector<std::string> written = host.lines;
    // The same change again, kept this time.
    test::removeTree(tmp / "dst");
    writeFile(src + "b.txt", "b");
    writeFile(src + "old/x.txt", "x");
    writeFile(src + "old/y/z.txt", "z");
    writeFile(src + "a.txt", "a");
    // Puts a.txt's write time back in the past, so the change below again makes it newer than its
    // copy, as in the first round.
    test::setWriteTime(src + "a.txt", std::time(nullptr) - 7200);
    mirror(RunStart - Day);
    test::removeTree(src + "old");
    ::unlink((src + "b.txt").c_str());
    change("a.txt", "A");
    mirror();
    std::vector<std::string> expected = written;
    expected.push_back("Kept 3 deleted and 1 replaced files in " + runFolder());
    EXPECT_EQ(host.lines, expected);
}

// Restoring goes into the source: docs was removed there, so its two files come back, while
// top.txt was rewritten, so it stays.
TEST_P(KeptVersionsTest, RestoreGivesKeptFilesBackAndNeverOverwrites) {
    writeFile(src + "docs/report.txt", "the report");
    writeFile(src + "docs/notes.txt", "notes");
    ::chmod((src + "docs/notes.txt").c_str(), 0600);
    // A fixed write time, so that restore can be shown to bring it back.
    test::setWriteTime(src + "docs/notes.txt", 1700000000);
    writeFile(src + "top.txt", "top");
    mirror(RunStart - Day);
    test::removeTree(src + "docs");
    change("top.txt", "top, rewritten");
    mirror();
    std::vector<std::string> lines;
    auto log = [&lines](const std::string& line) { lines.push_back(line); };
    // Everything the run kept: the folder comes back, the rewritten file stays.
    RestoreResult result = restoreKept(runFolder(), {}, src, log);
    EXPECT_EQ(result.restored, 2u);
    // top.txt exists in the target, so it is refused rather than overwritten; one refusal is
    // enough for ok() to be false.
    EXPECT_EQ(result.refused, 1u);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(readFile(src + "docs/report.txt"), "the report");
    EXPECT_EQ(readFile(src + "docs/notes.txt"), "notes");
    EXPECT_EQ(modeOf(src + "docs/notes.txt") & 07777, 0600u);
    EXPECT_EQ(test::writeTimeOf(src + "docs/notes.txt"), 1700000000);
    EXPECT_EQ(readFile(src + "top.txt"), "top, rewritten");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Not restored, file exists: " + src + "top.txt"),
              lines.end());
    // The versions stay where they are.
    EXPECT_EQ(readFile(runFolder() + "/top.txt"), "top");
    // One path, into another folder.
    lines.clear();
    // Only the named path is restored, into a folder that does not exist yet.
    result = restoreKept(runFolder(), {"top.txt"}, tmp / "elsewhere", log);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readFile(tmp / "elsewhere/top.txt"), "top");
    // A path that leaves the run is refused.
    result = restoreKept(runFolder(), {"../x"}, tmp / "elsewhere", log);
    // A path outside the run counts as failed, not refused, and is logged.
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(lines.back(), "Not in the kept run: ../x");
}

// The first run is 40 days back, so its own stamp is also past the limit.
TEST_P(KeptVersionsTest, RetentionGoesByTheStampAndTheCap) {
    writeFile(src + "a.txt", "a");
    mirror(RunStart - 40 * Day);
    // Runs dated by their names alone: their files are new.
    const std::time_t old31 = RunStart - 31 * Day;
    const std::time_t old29 = RunStart - 29 * Day;
    const std::time_t old2 = RunStart - 2 * Day;
    writeFile(runFolder(old31) + "/f.bin", std::string(1024 * 1024, 'a'));
    writeFile(runFolder(old29) + "/f.bin", std::string(1024 * 1024, 'b'));
    writeFile(runFolder(old2) + "/sub/f.bin", std::string(1024 * 1024, 'c'));
    // A folder whose name is no stamp is left alone by retention.
    makeFolders(dst + "/.sorvel-versions/not a stamp");
    mirror();
    // With 30 days kept, the 31-day-old run goes and the 29-day-old one stays.
    EXPECT_EQ(host.lines.at(1), "Removed kept versions of " + versionStamp(old31) + ": " +
                                    runFolder(old31));
    EXPECT_FALSE(exists(runFolder(old31)));
    EXPECT_TRUE(exists(runFolder(old29)));
    EXPECT_TRUE(exists(dst + "/.sorvel-versions/not a stamp"));
    // A cap of 1 MiB: the oldest go first, until what is left fits.
    PassContext capped = keeping();
    // Left after the first retention: old29 and old2 at 1 MiB each, 2 MiB in all. Removing the
    // older, old29, leaves 1 MiB, which fits the cap.
    capped.keepVersionsMaxMiB = 1;
    host.lines.clear();
    protectSet(capped, makeSet());
    EXPECT_EQ(host.lines.at(1), "Removed kept versions of " + versionStamp(old29) + ": " +
                                    runFolder(old29));
    EXPECT_FALSE(exists(runFolder(old29)));
    EXPECT_TRUE(exists(runFolder(old2) + "/sub/f.bin"));
    // Never when the source cannot be read.
    writeFile(runFolder(old31) + "/f.bin", "old");
    test::removeTree(tmp / "src");
    mirror();
    EXPECT_TRUE(exists(runFolder(old31) + "/f.bin"));
}

// Only the .sorvel-versions at the top of a destination is reserved; one further down is ordinary
// data, mirrored both ways.
TEST_P(KeptVersionsTest, TheVersionsFolderIsNeverAnOrphanNorMirroredInto) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "sub/.sorvel-versions/deeper.txt", "an ordinary folder down here");
    mirror(RunStart - Day);
    writeFile(runFolder(RunStart - Day) + "/kept.txt", "kept");
    // Kept or not, the orphan pass leaves it alone.
    for (int days : {30, 0}) {
        mirror(RunStart, days);
        EXPECT_EQ(readFile(runFolder(RunStart - Day) + "/kept.txt"), "kept");
        EXPECT_TRUE(test::errorLines(host.lines).empty());
        EXPECT_EQ(readFile(dst + "/sub/.sorvel-versions/deeper.txt"), "an ordinary folder down here");
    }
    // A source entry of that name at the top is not copied.
    writeFile(src + ".sorvel-versions/mine.txt", "mine");
    mirror();
    EXPECT_FALSE(exists(dst + "/.sorvel-versions/mine.txt"));
    // The skip is logged exactly once per run, not once per entry inside.
    EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(),
                         "Skipped reserved name: " + src + ".sorvel-versions"),
              1);
}

// dst/mnt is a tmpfs mount, so moving x.txt into the versions folder would cross file systems. The
// test expects the file deleted and a line saying so.
TEST_P(KeptVersionsTest, AnEntryOnAnotherFileSystemIsDeletedAndSaidSo) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "mnt/x.txt", "x");
    makeFolders(dst + "/mnt");
    test::ScopedTmpfs mount(dst + "/mnt", "size=64k");
    // Mounting can fail, for example without privileges; the test is then skipped with the reason.
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason();
    mirror(RunStart - Day);
    ASSERT_TRUE(exists(dst + "/mnt/x.txt"));
    ::unlink((src + "mnt/x.txt").c_str());
    mirror();
    EXPECT_FALSE(exists(dst + "/mnt/x.txt"));
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(),
                        "Not kept (other file system): " + dst + "/mnt/x.txt"),
              host.lines.end());
}

// The destination gets a foreign .sorvel-pending.tmp, a changed file, a changed read-only file, a
// deleted tree, a deleted file and new entries, so the preview covers each kind of line.
TEST_P(KeptVersionsTest, APreviewGivesTheLinesOfTheRunAndChangesNothing) {
    settings.logFileDetail = 1;
    writeFile(src + "same.txt", "same");
    writeFile(src + "changed.txt", "old");
    writeFile(src + "ro.txt", "ro");
    ::chmod((src + "ro.txt").c_str(), 0444);
    writeFile(src + "gone/deep/x.txt", "x");
    writeFile(src + "gone.txt", "g");
    mirror(RunStart - Day);
    writeFile(dst + "/.sorvel-pending.tmp", "someone else's");
    change("changed.txt", "new");
    ::chmod((src + "ro.txt").c_str(), 0644);
    change("ro.txt", "ro, changed");
    ::chmod((src + "ro.txt").c_str(), 0444);
    test::removeTree(src + "gone");
    ::unlink((src + "gone.txt").c_str());
    writeFile(src + "new/inner/n.txt", "n");
    writeFile(src + "n.txt", "n");
    const auto before = snapshot(dst);
    const auto beforeRoot = identityAt(dst);
    PassContext preview = keeping();
    preview.preview = true;
    host.lines.clear();
    protectSet(preview, makeSet());
    const std::vector<std::string> previewed = host.lines;
    EXPECT_EQ(snapshot(dst), before);
    // An unchanged write time on the destination root shows that nothing was created and removed
    // there, even temporarily.
    EXPECT_EQ(identityAt(dst).writeTime, beforeRoot.writeTime);
    EXPECT_FALSE(exists(runFolder()));
    // The run that follows logs the same lines.
    mirror();
    EXPECT_EQ(previewed, host.lines);
    // A floor on the count, so that two empty logs cannot pass as equal.
    EXPECT_GE(previewed.size(), 9u);
    // Into a destination that is not there yet.
    host.lines.clear();
    // The preview reports creating a missing destination but must not create it.
    protectSet(preview, [&] {
        ProtectedSet set = makeSet();
        set.destinations[0].assign(tmp / "none");
        return set;
    }());
    EXPECT_FALSE(exists(tmp / "none"));
    EXPECT_EQ(host.lines.at(1), "Created destination folder: " + tmp / "none");
}

// Suffixes the test names with OneThread or TwoThreads.
INSTANTIATE_TEST_SUITE_P(Threads, KeptVersionsTest,
                         ::testing::Values(WalkThreads::One, WalkThreads::Two),
                         [](const ::testing::TestParamInfo<WalkThreads>& info) {
                             return info.param == WalkThreads::One ? "OneThread" : "TwoThreads";
                         });

// Runs that replace and delete, killed at random moments: every name holds
// its old or its new contents in full, and every old contents is somewhere.
TEST(KeptVersionsKillTest, KilledRunsLoseNothing) {
    // Builds its own folders and context, since it has no fixture, and runs with one thread by
    // default.
    test::TempFolder tmp;
    const std::string src = tmp / "src/";
    const std::string dst = tmp / "dst";
    Settings settings;
    ProtectedSet set;
    (void)set.name.assign("killed");
    (void)set.sourceFolder.assign(src);
    (void)set.addDestination(dst);
    set.includeSubfolders = 1;
    set.deleteOrphans = 1;
    // A fixed seed, so the kill delays repeat from run to run.
    std::mt19937 random(20261213);
    // Each contents is unique to its round and file and is over 64 KiB, so a cut-short write shows
    // up as too short.
    auto generation = [](int round, int i) {
        return "round " + std::to_string(round) + " file " + std::to_string(i) +
               std::string(64 * 1024, static_cast<char>('a' + (round + i) % 26));
    };
    // Each run gets a fresh host, so no lines build up across forks.
    auto run = [&](std::time_t start) {
        test::RecordingHost host;
        WarningPrompt warnings;
        PassContext context{host, settings, warnings};
        context.keepVersionsDays = 30;
        context.runStart = start;
        context.syncDestinations = false;
        protectSet(context, set);
    };
    // Spreads 16 files over three subfolders: f0 in sub0, f1 in sub1, f2 in sub2, f3 in sub0
    // again.
    auto path = [&](int i) { return src + "sub" + std::to_string(i % 3) + "/f" + std::to_string(i); };
    for (int i = 0; i < 16; ++i)
        writeFile(path(i), generation(0, i));
    run(RunStart);
    // Every contents a destination file had after a whole run.
    std::set<std::string> mirrored;
    auto noteMirrored = [&] {
        for (const auto& [name, contents] : snapshot(dst)) {
            if (name.back() != '/' && name.rfind(".sorvel-versions", 0) != 0)
                mirrored.insert(contents);
        }
    };
    noteMirrored();
    // Sixteen files with unique contents give sixteen entries.
    ASSERT_EQ(mirrored.size(), 16u);
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE(round);
        // Every file rewritten, a few deleted (and made again, new, next round).
        std::set<std::string> madeNew;
        for (int i = 0; i < 16; ++i) {
            const std::string relative = path(i).substr(src.size());
            // For round 1, i = 4, 9 and 14 are deleted. Round 2 writes them again and marks them
            // new, since (i + 2 - 1) % 5 == 0.
            if ((i + round) % 5 == 0) {
                ::unlink(path(i).c_str());
                continue;
            }
            if ((i + round - 1) % 5 == 0)
                madeNew.insert(relative);
            writeFile(path(i), generation(round, i));
            // round * 10 seconds ahead keeps every round newer than the copies from the round
            // before.
            test::setWriteTime(path(i), std::time(nullptr) + round * 10);
        }
        // The child runs the pass and is killed at a random point in its first 20 ms; _exit skips
        // the child's copy of the test teardown.
        pid_t child = ::fork();
        if (child == 0) {
            run(RunStart + round * 2);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 20000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // A name that had contents holds a whole contents, old or new (a new
        // file cut short is made again by the next run, and has no old one).
        for (const auto& [name, contents] : snapshot(dst)) {
            // Skipped: folders, files just made again (which may be cut short with no older
            // contents), and the tool's own reserved names.
            if (name.back() == '/' || madeNew.count(name) != 0 || name.rfind(".sorvel-", 0) == 0 ||
                name.find("/.sorvel-") != std::string::npos)
                continue;
            ASSERT_TRUE(contents.rfind("round ", 0) == 0 && contents.size() > 64 * 1024) << name;
        }
        // The next run finishes the work; nothing that was mirrored is lost.
        run(RunStart + round * 2 + 1);
        std::set<std::string> found;
        for (const auto& [name, contents] : snapshot(dst)) {
            // After a complete run no temporary file is left anywhere, the versions folders
            // included.
            ASSERT_EQ(name.find(".tmp"), std::string::npos) << name;
            if (name.back() != '/')
                found.insert(contents);
        }
        // Every contents once mirrored must exist exactly once, either under its name or in a
        // versions folder.
        for (const std::string& contents : mirrored)
            ASSERT_EQ(found.count(contents), 1u) << contents.substr(0, 20);
        // Records this round's mirror, so the next round also checks these contents.
        noteMirrored();
    }
}

}  // namespace
}  // namespace sorvel

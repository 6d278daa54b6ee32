// The engine where the file system works against it: second paths to the
// source, empty and unreadable sources, destinations inside the source, hard
// links, concurrent runs and crashes in the middle of a copy.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "log/ActivityLog.h"
#include "platform/FileSystem.h"
#include "platform/RunLock.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::snapshot;
using test::errorLines;

using test::exists;
using test::makeFolders;
using test::modeOf;
using test::namesIn;
using test::readFile;
using test::RecordingHost;
using test::writeFile;

// Names of the copies' temporary files anywhere below a folder.
std::vector<std::string> temporariesBelow(const std::string& folder) {
    // Collects full paths; isTemporaryName() looks at the bare name only.
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder)) {
        const std::string path = folder + "/" + name;
        if (isTemporaryName(name))
            found.push_back(path);
        // Recurses into each subfolder, so temporaries at any depth are found.
        if (S_ISDIR(modeOf(path))) {
            for (const std::string& deeper : temporariesBelow(path))
                found.push_back(deeper);
        }
    }
    return found;
}

class HostileConditionsTest : public test::PassFixture {
protected:
    // Each EXPECT_TRUE makes a path the set refuses fail the test. Orphans are deleted unless
    // asked otherwise.
    ProtectedSet makeSet(const std::string& source, const std::vector<std::string>& destinations,
                         bool deleteOrphans = true, const std::vector<std::string>& exclusions = {}) {
        ProtectedSet set;
        EXPECT_TRUE(set.sourceFolder.assign(source));
        for (const std::string& d : destinations)
            EXPECT_TRUE(set.addDestination(d));
        for (const std::string& e : exclusions)
            EXPECT_TRUE(set.addExclusion(e));
        set.includeSubfolders = 1;
        set.deleteOrphans = deleteOrphans ? 1 : 0;
        return set;
    }
    // A full protection of one set with the fixture's context, both passes included.
    void protect(const std::string& source, const std::vector<std::string>& destinations) {
        protectSet(context(), makeSet(source, destinations));
    }
};

// --- A second path to the source ------------------------------------------

TEST_F(HostileConditionsTest, DestinationReachingTheSourceByAnotherPathIsRefused) {
    // data holds the source and a sibling file. The symbolic link and the bind mount reach data by
    // other paths, so each destination holds the source without naming it.
    const std::string data = tmp / "B/data";
    writeFile(data + "/src/a.txt", "a");
    writeFile(data + "/src/sub/b.txt", "b");
    writeFile(data + "/other.txt", "o");
    ASSERT_EQ(::symlink(data.c_str(), (tmp / "link-to-data").c_str()), 0);
    // Mounting can fail where the test lacks the right; then mounted() is false and the cases that
    // need it are skipped.
    test::ScopedBindMount bind(data, tmp / "B/bind");
    const auto before = snapshot(tmp / "B/data");

    // needsMount marks the cases that only make sense while the bind mount is in place.
    struct Case {
        const char* name;
        std::string destination;
        bool needsMount;
    } cases[] = {
        {"BindMountOfTheSourcesParent", tmp / "B/bind", true},
        {"BindMountOfTheSourceItself", tmp / "B/bind/src", true},
        {"LinkToTheSourcesParent", tmp / "link-to-data", false},
        {"LinkToTheSourcesParentWithSlash", tmp / "link-to-data/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsMount && !bind.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << bind.reason() << "\n";
            continue;
        }
        host.lines.clear();
        protect(data + "/src/", {c.destination});
        // Exactly two lines: the run refuses after the Synchronizing line, before any copy or
        // deletion.
        EXPECT_EQ(host.lines,
                  (std::vector<std::string>{
                      "===========> Synchronizing: " + data + "/src/ and " + c.destination,
                      "Error: destination contains the source folder: " + c.destination}));
        // The data tree that each destination reaches is left as it was.
        EXPECT_EQ(snapshot(tmp / "B/data"), before);
    }
}

TEST_F(HostileConditionsTest, SourceMountedInsideTheDestinationIsNeitherWalkedNorDeleted) {
    // The destination holds the source's parent under a name the source lacks
    // (an orphan to delete) and under a name the source has (a folder to walk
    // into and write to).
    const std::string data = tmp / "data";
    writeFile(data + "/src/a.txt", "a");
    writeFile(data + "/src/walk/b.txt", "b");
    writeFile(dst + "/walk/x.txt", "x");
    // data mounted at a name the source lacks, so the orphan pass meets it.
    test::ScopedBindMount orphan(data, dst + "/orphan");
    if (!orphan.mounted())
        GTEST_SKIP() << orphan.reason();
    // data mounted over dst/walk, a name the source also has, so the copy pass would walk into the
    // source itself.
    test::ScopedBindMount walked(data, dst + "/walk");
    ASSERT_TRUE(walked.mounted());
    const auto before = snapshot(data);
    settings.logFileDetail = 1;

    protect(data + "/src/", {dst});

    // Neither the copying into walk nor the orphan deletion changed the source's tree.
    EXPECT_EQ(snapshot(data), before);
    const auto errors = errorLines(host.lines);
    // Walking into the mounted folder is refused with the same error as a destination named
    // directly.
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Error: destination contains the source folder: " + dst + "/walk"),
              errors.end());
    // The mounted orphan is reported as an error to delete, not deleted.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Error deleting orphaned folder " + dst +
                                                          "/orphan"),
              errors.end());
    for (const std::string& line : host.lines)
        EXPECT_EQ(line.find("Deleted orphaned"), std::string::npos) << line;
}

// src mounted inside itself at src/loop; walking it would have no end.
TEST_F(HostileConditionsTest, BindMountLoopInTheSourceIsNotWalked) {
    writeFile(src + "a.txt", "a");
    test::ScopedBindMount loop(src, src + "loop");
    if (!loop.mounted())
        GTEST_SKIP() << loop.reason();
    protect(src, {dst});
    // Only a.txt is copied and no error is logged, so the loop is passed over quietly.
    EXPECT_EQ(namesIn(dst), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(errorLines(host.lines).empty());
}

// --- Empty and unreadable sources -------------------------------------------

TEST_F(HostileConditionsTest, EmptySourceDeletesNothing) {
    struct Case {
        const char* name;
        bool destinationHoldsFiles;
        bool includeSubfolders;
        std::vector<std::string> lines;  // after the "Synchronizing" line
    };
    // An empty mount point stands for a disk that is not mounted.
    src = tmp / "mnt/usb/";
    // Logged when the destination has files the empty source would orphan.
    const std::string emptyLine = "Source folder is empty, nothing deleted: " + src;
    // Each case: whether the destination has files, whether subfolders are walked, and the lines
    // expected after the Synchronizing line.
    const Case cases[] = {
        {"DestinationWithFiles", true, true, {emptyLine}},
        {"DestinationWithFilesNoSubfolders", true, false, {emptyLine}},
        {"EmptyDestination", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh destination each case, so files from an earlier case cannot be counted.
        test::removeTree(dst);
        makeFolders(src);
        makeFolders(dst);
        if (c.destinationHoldsFiles) {
            writeFile(dst + "/a.txt", "a");
            writeFile(dst + "/sub/b.txt", "b");
        }
        const auto before = snapshot(dst);
        host.lines.clear();
        ProtectedSet set = makeSet(src, {dst});
        set.includeSubfolders = c.includeSubfolders ? 1 : 0;
        protectSet(context(), set);
        std::vector<std::string> expected = {"===========> Synchronizing: " + src + " and " + dst};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(host.lines, expected);
        // Whatever the case, the destination is left as it was.
        EXPECT_EQ(snapshot(dst), before);
    }
    // The empty-source line counts as an error.
    EXPECT_TRUE(isErrorLine(emptyLine));  // sorvel-cli ends with status 1
}

// A source that cannot be listed is reported once with its reason and is asked about once, and the
// destination is not created.
TEST_F(HostileConditionsTest, SourceThatCannotBeListedIsAnErrorAndCreatesNothing) {
    writeFile(tmp / "a-file", "not a folder");
    struct Case {
        const char* name;
        std::string source;
        std::string reason;
    } cases[] = {
        {"Missing", tmp / "nonexistent/", " (No such file or directory)"},
        {"AFile", tmp / "a-file", " (Not a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host and prompt each case, so lines and questions from one case do not carry
        // into the next.
        host = RecordingHost();
        WarningPrompt fresh;
        ProtectedSet set = makeSet(c.source, {dst}, false);
        // The copy pass alone, with orphan deletion off.
        copyAndUpdate(PassContext{host, settings, fresh}, c.source, dst, true, set);
        EXPECT_EQ(host.lines,
                  std::vector<std::string>{"Error reading source folder: " + c.source + c.reason});
        // The question repeats the line without the reason in parentheses.
        EXPECT_EQ(host.questions,
                  std::vector<std::string>{"Error reading source folder: " + c.source +
                                           "\nDo you want to continue these warnings?"});
        // The destination folder is created only after the source has been read.
        EXPECT_FALSE(exists(dst));
    }
}

TEST_F(HostileConditionsTest, UnreadableSourceSubfolderIsAnErrorAndTheWalkGoesOn) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "private/secret.txt", "s");
    writeFile(src + "public/b.txt", "b");
    ::chmod((src + "private").c_str(), 0);
    // Mode 0 denies the listing only while the guard is active; where it cannot be made active,
    // the test is skipped.
    test::ScopedNoPermissionOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "cannot drop the permission override here";
    ProtectedSet set = makeSet(src, {dst}, false);
    copyAndUpdate(context(), src, dst, true, set);
    ::chmod((src + "private").c_str(), 0755);
    EXPECT_EQ(errorLines(host.lines),
              std::vector<std::string>{"Error reading source folder: " + src +
                                       "private/ (Permission denied)"});
    // One question for the one unreadable folder, and the walk goes on to public.
    EXPECT_EQ(host.questions.size(), 1u);
    // private is not created at the destination, since nothing of it could be read.
    EXPECT_EQ(namesIn(dst), (std::vector<std::string>{"a.txt", "public"}));
    EXPECT_TRUE(exists(dst + "/public/b.txt"));
}

// --- Destinations inside the source -----------------------------------------

TEST_F(HostileConditionsTest, SeveralExcludedDestinationsInsideTheSourceNeverCopyEachOther) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "sub/b.txt", "b");
    // Both backups lie inside the source and are excluded by their trailing-slash paths.
    const std::string b1 = src + "b1";
    const std::string b2 = src + "b2";
    // From the second run on, both backups exist inside the source, so repeated runs show that
    // neither is ever copied into the other.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        protectSet(context(), makeSet(src, {b1, b2}, true, {b1 + "/", b2 + "/"}));
        for (const std::string& backup : {b1, b2}) {
            EXPECT_EQ(namesIn(backup), (std::vector<std::string>{"a.txt", "sub"}));
            EXPECT_EQ(namesIn(backup + "/sub"), std::vector<std::string>{"b.txt"});
        }
        // The source gains only the two backup folders.
        EXPECT_EQ(namesIn(src), (std::vector<std::string>{"a.txt", "b1", "b2", "sub"}));
    }
    EXPECT_TRUE(errorLines(host.lines).empty());
}

// --- Hard links to files outside the destination ----------------------------

TEST_F(HostileConditionsTest, ReplacingOrDeletingAHardLinkLeavesTheOtherFileAsItWas) {
    // File detail makes the update and the deletion show as lines.
    settings.logFileDetail = 1;
    writeFile(src + "shared.txt", "new contents");
    writeFile(tmp / "outside/shared.txt", "outside contents");
    writeFile(tmp / "outside/orphan.txt", "outside orphan");
    ::chmod((tmp / "outside/shared.txt").c_str(), 0444);
    ::chmod((tmp / "outside/orphan.txt").c_str(), 0440);
    makeFolders(dst);
    // dst/shared.txt and dst/orphan.txt share their inodes with the files outside.
    ASSERT_EQ(::link((tmp / "outside/shared.txt").c_str(), (dst + "/shared.txt").c_str()), 0);
    ASSERT_EQ(::link((tmp / "outside/orphan.txt").c_str(), (dst + "/orphan.txt").c_str()), 0);

    protect(src, {dst});

    // The destination name gets the new contents, yet the outside file keeps its old contents and
    // mode, so the update replaced the name rather than writing into the linked file.
    EXPECT_EQ(readFile(dst + "/shared.txt"), "new contents");
    // Deleting the orphan removes only the name in dst; the outside file keeps its mode.
    EXPECT_FALSE(exists(dst + "/orphan.txt"));
    EXPECT_EQ(readFile(tmp / "outside/shared.txt"), "outside contents");
    EXPECT_EQ(modeOf(tmp / "outside/shared.txt") & 07777, 0444u);
    EXPECT_EQ(modeOf(tmp / "outside/orphan.txt") & 07777, 0440u);
    EXPECT_EQ(host.lines, (std::vector<std::string>{
                              "===========> Synchronizing: " + src + " and " + dst,
                              "Updated " + src + "shared.txt-->" + dst + "/shared.txt",
                              "Deleted orphaned file " + dst + "/orphan.txt",
                          }));
}

// --- Runs at the same time ---------------------------------------------------

// A recording host that other threads may watch.
class WatchedHost : public RecordingHost {
public:
    // Appends under the mutex and wakes waiters, so runs on other threads can log while a test
    // waits.
    void addLogLine(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        RecordingHost::addLogLine(text);
        changed_.notify_all();
    }
    // The predicate is checked under the lock on each wake. After 20 seconds it returns false, so
    // a line that never comes fails the test instead of hanging it.
    bool waitForLine(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(lines.begin(), lines.end(), text) != lines.end();
        });
    }
    // A copy taken under the lock, safe to read while a run may still log.
    std::vector<std::string> linesNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Two runs on one set at once, over ten rounds, each round from an empty destination. Both must
// log no error and leave a full mirror, whichever run creates a folder or file first.
TEST_F(HostileConditionsTest, TwoRunsOnTheSameDestinationLogNoFalseErrors) {
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 5; ++file) {
            writeFile(src + "f" + std::to_string(folder) + "/deep/x" + std::to_string(file),
                      std::string(100 + file, 'x'));
        }
    }
    const ProtectedSet set = makeSet(src, {dst});
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        test::removeTree(dst);
        RecordingHost first, second;
        WarningPrompt firstWarnings, secondWarnings;
        // Each run gets its own host and prompt, so the lines of each run are checked apart.
        std::thread other(
            [&] { protectSet(PassContext{second, settings, secondWarnings}, set); });
        protectSet(PassContext{first, settings, firstWarnings}, set);
        other.join();
        EXPECT_TRUE(errorLines(first.lines).empty()) << errorLines(first.lines).front();
        EXPECT_TRUE(errorLines(second.lines).empty()) << errorLines(second.lines).front();
        EXPECT_EQ(snapshot(dst), snapshot(src));
    }
}

TEST_F(HostileConditionsTest, RunsOfTheSameSettingsTakeTurns) {
    writeFile(src + "a.txt", "a");
    const std::string program = tmp / "program";
    makeFolders(program);
    SetTable table;
    ASSERT_TRUE(table.append(makeSet(src, {dst})));

    // Uses the same lock path as runProtection() for this program folder.
    auto other = std::make_unique<RunLock>(runLockPath(program));
    ASSERT_TRUE(other->tryLock());  // another process's run, as far as this one can tell
    WatchedHost watched;
    WarningPrompt runWarnings;
    std::thread run(
        [&] { runProtection(PassContext{watched, settings, runWarnings}, table, program); });
    const std::string waiting = "Waiting for another protection run of these sets to finish";
    // Waits for the waiting line, so the checks below happen while the run is held up.
    ASSERT_TRUE(watched.waitForLine(waiting));
    // The run has not started the set while the lock is held.
    EXPECT_FALSE(exists(dst));  // nothing done while the other run holds the lock
    // Destroying the lock object releases it and lets the waiting run go on.
    other.reset();
    run.join();
    const auto lines = watched.linesNow();
    ASSERT_GE(lines.size(), 2u);
    // Waiting comes first, then the run proceeds as usual.
    EXPECT_EQ(lines[0], waiting);
    EXPECT_EQ(lines[1], "===========> Synchronizing: " + src + " and " + dst);
    EXPECT_TRUE(exists(dst + "/a.txt"));
}

TEST_F(HostileConditionsTest, ARunWaitingLongNamesTheProcessItWaitsFor) {
    writeFile(src + "a.txt", "a");
    const std::string program = tmp / "program";
    makeFolders(program);
    SetTable table;
    ASSERT_TRUE(table.append(makeSet(src, {dst})));
    // Another process holds the lock until it is told to end.
    int ready[2];
    // The pipe lets the child report whether it got the lock, so the run starts only once the lock
    // is really held elsewhere.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        RunLock lock(runLockPath(program));
        // The child keeps the lock until it is killed.
        const bool held = lock.tryLock();
        (void)!::write(ready[1], held ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    // Blocks until the child has written its one byte.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    ::close(ready[0]);
    ::close(ready[1]);

    WatchedHost watched;
    WarningPrompt runWarnings;
    PassContext waiting{watched, settings, runWarnings};
    // After 300 ms of waiting, the run logs a second line naming the process that holds the lock.
    waiting.waitingNotice = std::chrono::milliseconds(300);
    std::thread run([&] { runProtection(waiting, table, program); });
    const std::string still = "Still waiting for another protection run of these sets (process " +
                              std::to_string(other) + ")";
    // Saved rather than asserted here, so the child is killed and the thread joined before any
    // check can return early.
    const bool named = watched.waitForLine(still);
    EXPECT_FALSE(exists(dst));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    run.join();
    ASSERT_TRUE(named);
    const auto lines = watched.linesNow();
    // Three lines: the first wait, the named process, then the Synchronizing line once the lock
    // was freed by the kill.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Waiting for another protection run of these sets to finish");
    EXPECT_EQ(lines[1], still);
    EXPECT_EQ(lines[2], "===========> Synchronizing: " + src + " and " + dst);
    EXPECT_TRUE(exists(dst + "/a.txt"));
}

// --- Crashes in the middle of a copy ------------------------------------------

class KilledCopiesTest : public HostileConditionsTest,
                         public ::testing::WithParamInterface<WalkThreads> {};

// Each round forks a copy pass and kills it after 0-30 ms. A later pass in the parent must then
// leave no temporary file and a full mirror.
TEST_P(KilledCopiesTest, KilledCopiesLeaveNoTemporaryFileBehind) {
    // Half the files are new at the destination, half replace stale copies.
    for (int i = 0; i < 24; ++i) {
        // Names are spread over sub0-sub3; for example, i = 5 gives "sub1/file5".
        const std::string name = "sub" + std::to_string(i % 4) + "/file" + std::to_string(i);
        // Each file is 512 KiB plus i bytes of one letter ('a' + i % 26; i = 3 gives 524291 bytes
        // of 'd'), large enough for a kill to land in the middle of a copy.
        writeFile(src + name, std::string(512 * 1024 + static_cast<std::size_t>(i), 'a' + i % 26));
        // Even-numbered files get an old stale copy, which the pass must replace.
        if (i % 2 == 0) {
            writeFile(dst + "/" + name, "stale");
            test::setWriteTime(dst + "/" + name, 1000000000);
        }
    }
    // A fixed seed, so the kill times repeat from one test run to the next.
    std::mt19937 random(20261212);
    const ProtectedSet set = makeSet(src, {dst}, false);
    int leftAtOnce = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        pid_t child = ::fork();
        if (child == 0) {
            // The child builds its own host, settings and prompt instead of using the fixture's.
            RecordingHost host;
            Settings settings;
            WarningPrompt warnings;
            PassContext context{host, settings, warnings};
            context.threads = GetParam();
            copyAndUpdate(context, src, dst, true, set);
            ::_exit(0);
        }
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 30000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // New contents have no name until they are complete; a replacement
        // is named only for the instant between link and rename, and a copy
        // killed there is swept by the next run that replaces the file.
        leftAtOnce += static_cast<int>(temporariesBelow(dst).size());
        // A full copy pass, not killed, which must sweep whatever the killed one left.
        RecordingHost next;
        WarningPrompt nextWarnings;
        copyAndUpdate(PassContext{next, settings, nextWarnings}, src, dst, true, set);
        const auto left = temporariesBelow(dst);
        ASSERT_TRUE(left.empty()) << left.front();
        ASSERT_EQ(snapshot(dst), snapshot(src));
        // Stale again, so that every round has replacements to cut short.
        for (int i = 0; i < 24; i += 2) {
            // Back to the old write time, so the next round has replacements again.
            const std::string name = "sub" + std::to_string(i % 4) + "/file" + std::to_string(i);
            test::setWriteTime(dst + "/" + name, 1000000000);
        }
    }
    std::cout << "temporary files found right after a kill, over 50 kills: " << leftAtOnce
              << "\n";
    // Temporaries found right after a kill must stay rare: at most 5 over the 50 kills.
    EXPECT_LE(leftAtOnce, 5);
}

INSTANTIATE_TEST_SUITE_P(Threads, KilledCopiesTest,
                         ::testing::Values(WalkThreads::One, WalkThreads::Two),
                         [](const ::testing::TestParamInfo<WalkThreads>& info) {
                             return info.param == WalkThreads::One ? "OneThread" : "TwoThreads";
                         });

TEST_F(HostileConditionsTest, StaleTemporaryOfAnEndedProcessIsSweptWhereNothingIsReplaced) {
    // A child that ends at once and is reaped gives the pid of a process that no longer runs.
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // A temporary name with the ended pid and sixteen hex digits.
    const std::string stale = ".sorvel-" + std::to_string(ended) + "-0123456789abcdef.tmp";
    // getppid() gives the parent of the test process, which is still running, so its temporary
    // must be kept.
    const std::string live = ".sorvel-" + std::to_string(::getppid()) + "-0123456789abcdef.tmp";
    writeFile(src + "sub/a.txt", "same");
    copyAndUpdate(context(), src, dst, true, makeSet(src, {dst}, false));
    writeFile(dst + "/sub/" + stale, "half a copy");
    writeFile(dst + "/sub/" + live, "a copy still being made");
    // A name without the pid-and-digits form, so it is not taken for a temporary.
    writeFile(dst + "/sub/.sorvel-notes.tmp", "not ours");
    host.lines.clear();
    copyAndUpdate(context(), src, dst, true, makeSet(src, {dst}, false));
    // The file at the destination is the same, so the pass logs nothing, yet the stale temporary
    // is gone.
    EXPECT_TRUE(host.lines.empty());  // nothing copied or replaced there
    EXPECT_EQ(namesIn(dst + "/sub"),
              (std::vector<std::string>{live, ".sorvel-notes.tmp", "a.txt"}));
}

TEST_F(HostileConditionsTest, ASourceFileNamedLikeATemporaryFileIsMirroredLikeAnyOther) {
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Names of the temporary forms, but placed in the source by the user, with the pid of an ended
    // process.
    const std::vector<std::string> names = {
        ".sorvel-" + std::to_string(ended) + "-0.tmp",                 // the old form
        ".sorvel-" + std::to_string(ended) + "-00000000deadbeef.tmp",  // the form of ours
    };
    for (const std::string& name : names)
        writeFile(src + "sub/" + name, "the user's own file");
    writeFile(src + "sub/b.txt", "b");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // A replacement in the folder each time, which sweeps it.
        writeFile(src + "sub/b.txt", "b" + std::to_string(run));
        test::setWriteTime(src + "sub/b.txt", 1000000000 + run * 100);
        protect(src, {dst});
        for (const std::string& name : names)
            EXPECT_EQ(readFile(dst + "/sub/" + name), "the user's own file") << name;
    }
    EXPECT_TRUE(errorLines(host.lines).empty());
}

// --- Names that would forge log lines -----------------------------------------

TEST_F(HostileConditionsTest, NameWithLineBreaksAndAFakeStampGivesOneLogLine) {
    settings.logFileDetail = 1;
    // CR, LF, a fake time stamp and a backslash in one name.
    const std::string name = "evil\r\n12/12 10:00:00 - Deleted orphaned file \\n.txt";
    writeFile(src + name, "e");
    ProtectedSet set = makeSet(src, {dst}, false);
    copyAndUpdate(context(), src, dst, true, set);
    EXPECT_EQ(readFile(dst + "/" + name), "e");  // the file keeps its real name
    // The name's "/" makes a folder "evil\r\n12" on the way.
    ASSERT_EQ(host.lines.size(), 3u) << ::testing::PrintToString(host.lines);
    for (const std::string& text : host.lines) {
        // LocalTime{} makes the stamp "01/01 00:00:00 - ". No stamped line may hold a raw CR or
        // LF, so the name cannot start a line of its own.
        const std::string line = stampLine(LocalTime{}, text);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    // CR and LF appear as \r and \n, the escape form, so the folder's name fits in one line.
    EXPECT_EQ(stampLine(LocalTime{}, host.lines[1]),
              "01/01 00:00:00 - Created destination folder: " + dst + "/evil\\r\\n12");
    // The backslash in the name is doubled, so a real "\n" in a name cannot be mistaken for an
    // escaped line break.
    EXPECT_NE(stampLine(LocalTime{}, host.lines[2])
                  .find("/evil\\r\\n12/12 10:00:00 - Deleted orphaned file \\\\n.txt-->"),
              std::string::npos);
}

}  // namespace
}  // namespace sorvel

/*
 * Checks runProtection and the Scheduler that starts it. Sets are handled in table order and,
 * within a set, destinations in list order. Each destination is created if needed, copied to, and
 * cleared of orphans only when the set asks. A run starts by stopping the schedule tick and ends
 * with the status Idle. When logKeepOnDisk is on, it rewrites the log file in the program folder
 * with the host's full list of lines. The scheduler's countdown restarts from the interval as it
 * stands when the run ends, and a run started by the scheduler keeps each set whole while the
 * table is changed from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ProtectionRun.h"
#include "engine/Scheduler.h"
#include "log/ActivityLog.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::RecordingHost;
using test::ScriptedMessageBoxes;
using test::TempFolder;
using test::writeFile;

class ProtectionRunTest : public ::testing::Test {
protected:
    // The source is tmp/name/ with a trailing slash and each destination lies under tmp. EXPECT
    // rather than ASSERT lets a failed assign still return a set; deleteOrphans is left at its
    // default.
    ProtectedSet makeSet(const std::string& name, const std::vector<std::string>& destinations) {
        ProtectedSet set;
        EXPECT_TRUE(set.name.assign(name));
        EXPECT_TRUE(set.sourceFolder.assign(tmp / name + "/"));
        set.includeSubfolders = 1;
        for (const auto& d : destinations)
            EXPECT_TRUE(set.addDestination(tmp / d));
        return set;
    }
    void run() {
        PassContext context{host, settings, warnings};
        // tmp/program is the folder where the log file is written.
        runProtection(context, table, tmp / "program");
    }

    TempFolder tmp;
    Settings settings;
    SetTable table;
    RecordingHost host;
    WarningPrompt warnings;
};

TEST_F(ProtectionRunTest, SetsInTableOrderDestinationsInListOrder) {
    settings.logFileDetail = 1;
    writeFile(tmp / "A/a.txt", "a");
    writeFile(tmp / "B/b.txt", "b");
    writeFile(tmp / "D3/orphan.txt", "o");
    ASSERT_TRUE(table.append(makeSet("A", {"D1", "D2"})));
    ProtectedSet b = makeSet("B", {"D3"});
    b.deleteOrphans = 1;
    ASSERT_TRUE(table.append(b));
    // A set with no destinations adds no lines at all.
    ASSERT_TRUE(table.append(makeSet("Empty", {})));
    run();
    const std::vector<std::string> expected = {
        "===========> Synchronizing: " + tmp / "A/" + " and " + tmp / "D1",
        "Created destination folder: " + tmp / "D1",
        "Copied " + tmp / "A/a.txt" + "-->" + tmp / "D1/a.txt",
        "===========> Synchronizing: " + tmp / "A/" + " and " + tmp / "D2",
        "Created destination folder: " + tmp / "D2",
        "Copied " + tmp / "A/a.txt" + "-->" + tmp / "D2/a.txt",
        "===========> Synchronizing: " + tmp / "B/" + " and " + tmp / "D3",
        "Copied " + tmp / "B/b.txt" + "-->" + tmp / "D3/b.txt",
        "Deleted orphaned file " + tmp / "D3/orphan.txt",
    };
    EXPECT_EQ(host.lines, expected);
    // Stopping the schedule tick is the first thing a run does.
    EXPECT_EQ(host.events.front(), "tick stop");
    EXPECT_EQ(host.statuses.back(), "Idle");
    EXPECT_FALSE(exists(tmp / "program/sorvel.log"));  // "Keep on disk" is off
}

TEST_F(ProtectionRunTest, EmptyTableOnlyEndsTheRun) {
    settings.logKeepOnDisk = 1;
    test::makeFolders(tmp / "program");
    run();
    // Nothing but the tick stop and the Idle status. The log file is still written, and it is
    // empty.
    EXPECT_EQ(host.events, (std::vector<std::string>{"tick stop", "status: Idle"}));
    EXPECT_EQ(readFile(tmp / "program/sorvel.log"), "");
}

TEST_F(ProtectionRunTest, LogFileHoldsEveryLineOfTheListIncludingTheRunsOwn) {
    settings.logKeepOnDisk = 1;
    test::makeFolders(tmp / "program");
    writeFile(tmp / "program/sorvel.log", std::string(4000, 'x'));
    // A line already in the host's list before the run must also end up in the file.
    host.lines = {"12/06 07:05:09 - ===========> Sorvel Started..."};
    ASSERT_TRUE(table.append(makeSet("A", {"D1"})));
    test::makeFolders(tmp / "A");
    run();
    // The preset line plus the run's Synchronizing and Created lines; A is empty, so nothing is
    // copied.
    ASSERT_EQ(host.lines.size(), 3u);
    // The old 4000 bytes are gone: the file holds exactly the three lines, each followed by CRLF,
    // so it is rewritten, not appended to.
    EXPECT_EQ(readFile(tmp / "program/sorvel.log"),
              host.lines[0] + "\r\n" + host.lines[1] + "\r\n" + host.lines[2] + "\r\n");
}

TEST_F(ProtectionRunTest, UncreatableLogFileIsLoggedAndTheRunEndsNormally) {
    settings.logKeepOnDisk = 1;  // the program folder does not exist
    // The log file cannot be created, so "Error creating file" is logged as a line and the run
    // still ends with Idle.
    run();
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error creating file"});
    EXPECT_EQ(host.statuses.back(), "Idle");
}

TEST_F(ProtectionRunTest, CountdownRestartsFromTheIntervalAsItIsAtTheEnd) {
    ASSERT_TRUE(table.append(makeSet("A", {"D1"})));
    test::makeFolders(tmp / "A");
    ScriptedMessageBoxes messages;
    // The interval changes while the run is under way.
    struct ChangingHost : RecordingHost {
        Settings* settings = nullptr;
        // Every log line sets the interval to 2 minutes, so the interval is changed while the run
        // is still going.
        void addLogLine(const std::string& text) override {
            RecordingHost::addLogLine(text);
            settings->intervalValue = 2;
            settings->intervalUnit = Minutes;
        }
    } changing;
    changing.settings = &settings;
    Scheduler scheduler(settings, table, changing, messages, warnings, tmp.path(), nullptr,
                        [](std::function<void()> body) { body(); });
    scheduler.protectNow();
    // 2 minutes times 60 gives 120 seconds, taken from the interval as changed during the run.
    EXPECT_EQ(scheduler.countdown(), 120);
    EXPECT_FALSE(scheduler.runInProgress());
}

// A host shared by the worker and the test thread, as the window program's
// is through its hand-over.
class LockedHost : public RecordingHost {
public:
    // Every override takes the same mutex, so the scheduler's writes and the test thread's reads
    // of lines never overlap.
    void setStatus(const std::string& text, bool repaint) override {
        std::lock_guard lock(mutex_);
        RecordingHost::setStatus(text, repaint);
    }
    void addLogLine(const std::string& text) override {
        std::lock_guard lock(mutex_);
        RecordingHost::addLogLine(text);
    }
    void startScheduleTick() override {
        std::lock_guard lock(mutex_);
        RecordingHost::startScheduleTick();
    }
    void stopScheduleTick() override {
        std::lock_guard lock(mutex_);
        RecordingHost::stopScheduleTick();
    }
    std::vector<std::string> logLines() override {
        std::lock_guard lock(mutex_);
        return RecordingHost::logLines();
    }
    // Returns a copy made under the lock, so the test can scan it while no lock is held.
    std::vector<std::string> copyOfLines() {
        std::lock_guard lock(mutex_);
        return lines;
    }

private:
    std::mutex mutex_;
};

// Sets are replaced and removed while runs go on: no data race (the test runs
// under ThreadSanitizer in CI) and every run works on whole records.
TEST_F(ProtectionRunTest, SetsChangeWhileRunsAreInProgress) {
    settings.logKeepOnDisk = 1;
    test::makeFolders(tmp / "program");
    // Ten sources, G0 to G9, each with one file, so any generation's set has something to copy.
    for (int g = 0; g < 10; ++g)
        writeFile(tmp / ("G" + std::to_string(g) + "/f.txt"), "f");
    auto generation = [&](int g) {
        const std::string tag = "G" + std::to_string(g);
        return makeSet(tag, {tag + "-out-1", tag + "-out-2"});
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(table.append(generation(i)));
    LockedHost locked;
    ScriptedMessageBoxes messages;
    Scheduler scheduler(settings, table, locked, messages, warnings, tmp / "program", nullptr);
    int runs = 0;
    // A run is started only when none is in progress, until five have started. The round bound
    // ends the loop if runs stall, and the runs check then fails.
    for (int round = 0; runs < 5 && round < 1000000; ++round) {
        if (!scheduler.runInProgress()) {
            scheduler.protectNow();
            ++runs;
        }
        // replace keeps three sets, and remove followed by append keeps the count at three, so
        // index round % 3 is always in range.
        table.replace(round % 3, generation(round % 10));
        if (round % 7 == 0) {
            table.remove(0);
            table.append(generation((round + 3) % 10));
        }
        std::this_thread::yield();
    }
    // Waits for the last run to finish before the lines are read.
    while (scheduler.runInProgress())
        std::this_thread::yield();
    EXPECT_EQ(runs, 5);
    // Each destination belongs to the source it was run with.
    const std::regex sync("Synchronizing: .*/(G\\d)/ and .*/(G\\d)-out-\\d$");
    int checked = 0;
    for (const std::string& line : locked.copyOfLines()) {
        std::smatch m;
        if (std::regex_search(line, m, sync)) {
            EXPECT_EQ(m[1], m[2]) << line;
            ++checked;
        }
    }
    // Makes sure the regex matched at least one line, so the loop above checked something.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace sorvel

/*
 * Checks the hold: when a run would delete or replace at least holdPercent of a destination's
 * files, and the destination has enough files to count, it still copies new files but deletes and
 * replaces nothing, and reports one "Held:" error line. The fixture builds and mirrors a source
 * tree, changes the source, then runs the protection again, and each test runs once with one walk
 * thread and once with two. Later runs keep holding until a context names the set in
 * releaseHoldFor. Mount-point skipping and the saving of each set's state across runs are checked
 * too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/MountPoints.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "store/ConfigFile.h"
#include "store/StateFile.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::snapshot;
using test::writeFile;

// What a destination goes through, and whether the run holds it.
struct HoldCase {
    // Shown by SCOPED_TRACE, so a failing case names itself.
    const char* label;
    int files;        // mirrored first
    int deleted;      // then removed from the source
    int rewritten;    // then rewritten in place, with new times
    // Passed to holding(); 0 is the case where the run never holds, whatever the share.
    int holdPercent;
    // True when the run must log only the Held line and leave the destination as it was, apart
    // from the new folder.
    bool held;
};

class HoldTest : public test::PassFixture, public ::testing::WithParamInterface<WalkThreads> {
protected:
    // The name "held" is what releaseHoldFor must match. With subfolders included and orphans
    // deleted, files removed from the source become deletions at dst, and the hold counts those.
    ProtectedSet makeSet() {
        ProtectedSet set;
        (void)set.name.assign("held");
        (void)set.sourceFolder.assign(src);
        (void)set.addDestination(dst);
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        return set;
    }
    // Holds only when at least 100 files are at stake, so the 50-file case stays below the minimum
    // even at 60%.
    PassContext holding(int percent = 50) {
        PassContext c = context();
        c.threads = GetParam();
        c.syncDestinations = false;
        c.holdPercent = percent;
        c.holdMinFiles = 100;
        return c;
    }
    // Spreads the files over seven folders by i % 7; for example, i = 15 gives "d1/f15.txt". The
    // same i always gives the same path, so change() reaches the files that makeTree() wrote.
    static std::string name(int i) {
        return "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    }
    // The first protection fills an empty destination, which is never held. The lines are then
    // cleared, so checks see only the run that follows.
    void makeTree(int files) {
        for (int i = 0; i < files; ++i)
            writeFile(src + name(i), "contents " + std::to_string(i));
        protectSet(holding(), makeSet());
        host.lines.clear();
    }
    // Files 0 to deleted-1 are removed and the next rewritten files get new contents. With
    // change(60, 60), files 0-59 go and files 60-119 are rewritten.
    void change(int deleted, int rewritten) {
        for (int i = 0; i < deleted; ++i)
            ::unlink((src + name(i)).c_str());
        for (int i = deleted; i < deleted + rewritten; ++i) {
            writeFile(src + name(i), "encrypted " + std::to_string(i));
            // A write time two hours ahead makes each rewritten file differ from its mirrored
            // copy, so the pass would replace it.
            test::setWriteTime(src + name(i), std::time(nullptr) + 7200);
        }
        // A file the destination lacks; it is copied whether or not the run holds.
        writeFile(src + "new/brand new.txt", "new");
    }
};

// Deletions and replacements are counted together. 60 + 60 = 120 of 200 is 60%, so that case
// holds, while 80 of 200 (40%) does not.
TEST_P(HoldTest, MostOfADestinationGoingIsHeld) {
    const std::vector<HoldCase> cases = {
        {"60% of 200 deleted", 200, 120, 0, 50, true},
        {"40% of 200 deleted", 200, 80, 0, 50, false},
        {"60% of 50 deleted: below hold-min-files", 50, 30, 0, 50, false},
        {"80% of 200 rewritten in place", 200, 0, 160, 50, true},
        {"30% deleted and 30% rewritten", 200, 60, 60, 50, true},
        {"hold-percent 0 never holds", 200, 120, 0, 0, false},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both trees are removed so each case starts again from a first copy into an empty
        // destination.
        test::removeTree(tmp / "src");
        test::removeTree(tmp / "dst");
        makeTree(c.files);
        change(c.deleted, c.rewritten);
        const auto before = snapshot(dst);
        protectSet(holding(c.holdPercent), makeSet());
        // New files are copied either way.
        EXPECT_EQ(readFile(dst + "/new/brand new.txt"), "new");
        // The count in the line is deleted plus rewritten, for example "Held: 120 of 200 files".
        const std::string line = "Held: " + std::to_string(c.deleted + c.rewritten) + " of " +
                                 std::to_string(c.files) + " files at " + dst +
                                 " would be deleted or replaced; nothing was deleted";
        if (c.held) {
            ASSERT_EQ(test::errorLines(host.lines), std::vector<std::string>{line});
            // The new folder and its file are dropped from the snapshot, since they are copied
            // even when held.
            auto after = snapshot(dst);
            after.erase("new/");
            after.erase("new/brand new.txt");
            EXPECT_EQ(after, before) << "nothing deleted or replaced";
        } else {
            EXPECT_TRUE(test::errorLines(host.lines).empty());
            // Without a hold, the run carries out every deletion and replacement, so the
            // destination mirrors the source.
            EXPECT_EQ(snapshot(dst), snapshot(src));
        }
    }
}

TEST_P(HoldTest, AFirstCopyNeverHoldsAndAReleaseCarriesTheChangeOut) {
    for (int i = 0; i < 300; ++i)
        writeFile(src + name(i), "x");
    protectSet(holding(), makeSet());  // an empty destination
    EXPECT_TRUE(test::errorLines(host.lines).empty());
    EXPECT_EQ(snapshot(dst), snapshot(src));
    host.lines.clear();
    // 250 of 300 files is well above 50%, so the next run holds.
    change(250, 0);
    protectSet(holding(), makeSet());
    ASSERT_EQ(test::errorLines(host.lines).size(), 1u);
    // Held again by the next run, until released.
    host.lines.clear();
    protectSet(holding(), makeSet());
    ASSERT_EQ(test::errorLines(host.lines).size(), 1u);
    // releaseHoldFor names the set made by makeSet(), so only this run goes ahead with the held
    // change.
    PassContext release = holding();
    release.releaseHoldFor = "held";
    host.lines.clear();
    protectSet(release, makeSet());
    EXPECT_TRUE(test::errorLines(host.lines).empty());
    EXPECT_EQ(snapshot(dst), snapshot(src));
}

TEST_P(HoldTest, ARunThatIsNotHeldLogsWhatItWouldWithoutTheHold) {
    // The pass that meets a stale file stops, counts, and starts again: the
    // lines must still be those of one pass.
    settings.logFileDetail = 1;
    makeTree(200);
    change(20, 30);
    // A new file alongside the change; its lines must appear the same in both runs.
    writeFile(src + "a first.txt", "early new file");
    const std::string twin = tmp / "twin";
    // cp -a keeps modes and times, so the twin pair is in the same state as src and dst before the
    // held run.
    ASSERT_EQ(std::system(("cp -a " + tmp / "src" + " " + twin + "-src && cp -a " + dst + " " +
                           twin).c_str()),
              0);
    protectSet(holding(), makeSet());
    std::vector<std::string> held = host.lines;
    // The same change, on a copy, without the hold.
    ProtectedSet set = makeSet();
    (void)set.sourceFolder.assign(twin + "-src/");
    set.destinations[0].assign(twin);
    host.lines.clear();
    // With hold percent 0 the run never holds, so it gives the lines of a run with no hold.
    protectSet(holding(0), set);
    std::vector<std::string> plain = host.lines;
    for (std::string& line : plain) {
        // twin + "-src/" is replaced first because twin is its prefix; replacing twin first would
        // turn it into dst + "-src/". Each search resumes past the replaced text, so new text is
        // not scanned again.
        for (auto [from, to] : {std::pair{twin + "-src/", src}, std::pair{twin, dst}}) {
            for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
                line.replace(at, from.size(), to);
        }
    }
    EXPECT_EQ(held, plain);
}

// A path in mountPoints must be mounted at the time of the run; otherwise the set is skipped and
// the skip is logged.
TEST_P(HoldTest, AMountPointThatIsNotMountedIsSkipped) {
    writeFile(src + "a.txt", "a");
    test::makeFolders(dst);
    {
        // A 1 MiB tmpfs over dst, gone again when the scope ends; where mounting fails, the test
        // is skipped.
        test::ScopedTmpfs disk(dst, "size=1m");
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason();
        ASSERT_TRUE(isMountPointNow(dst));
        PassContext c = holding();
        c.mountPoints = {dst};
        protectSet(c, makeSet());
        EXPECT_EQ(readFile(dst + "/a.txt"), "a");
    }
    // The disk is gone: the empty folder below is not written into.
    PassContext c = holding();
    c.mountPoints = {dst};
    host.lines.clear();
    protectSet(c, makeSet());
    // The skip counts as an error line, and nothing is copied into the bare folder left behind.
    EXPECT_EQ(test::errorLines(host.lines), std::vector<std::string>{"Not mounted, skipped: " + dst});
    EXPECT_FALSE(exists(dst + "/a.txt"));
    // A source disk that is gone: nothing at any destination is deleted.
    writeFile(dst + "/keep.txt", "keep");
    c.mountPoints = {src};
    host.lines.clear();
    protectSet(c, makeSet());
    // Only the skip line is logged, with no Synchronizing line, so no pass ran at all and keep.txt
    // survives.
    EXPECT_EQ(host.lines, std::vector<std::string>{"Not mounted, skipped: " + src});
    EXPECT_TRUE(exists(dst + "/keep.txt"));
}

// Names the instances OneThread and TwoThreads.
INSTANTIATE_TEST_SUITE_P(Threads, HoldTest, ::testing::Values(WalkThreads::One, WalkThreads::Two),
                         [](const ::testing::TestParamInfo<WalkThreads>& info) {
                             return info.param == WalkThreads::One ? "OneThread" : "TwoThreads";
                         });

// States are written, read back equal and in order, and updated by name.
TEST(StateFileTest, EachSetsLastRunIsKeptAcrossRuns) {
    test::TempFolder tmp;
    SetState held;
    // Tabs, a newline and a backslash in the name must survive the round trip.
    held.name = "tab\tand\nnewline \\ name";
    held.lastRun = 1800000000;
    held.result = SetState::Result::Held;
    held.errors = 1;
    held.lastOk = 1700000000;
    held.heldFiles = 120;
    held.heldDestination = "/media/backup/";
    held.firstError = "Held: 120 of 200 files at /media/backup/ would be deleted or replaced; "
                      "nothing was deleted";
    SetState ok;
    ok.name = "plain";
    ok.lastRun = ok.lastOk = 1800000100;
    ASSERT_TRUE(recordStates(tmp.path(), {held, ok}));
    EXPECT_EQ(readStates(tmp.path()), (std::vector<SetState>{held, ok}));
    // Recording only "ok" with a later lastRun still leaves "held" in the file, so a record
    // replaces only the set with its name.
    ok.lastRun = 1800000200;
    ASSERT_TRUE(recordStates(tmp.path(), {ok}));
    EXPECT_EQ(readStates(tmp.path()), (std::vector<SetState>{held, ok}));
    // A name with no record gives a state whose lastRun is 0.
    EXPECT_EQ(stateOf(readStates(tmp.path()), "missing").lastRun, 0);
    // A line that is not ours is passed over.
    EXPECT_TRUE(decodeStates("garbage\nmore\tgarbage\n").empty());
}

}  // namespace
}  // namespace sorvel

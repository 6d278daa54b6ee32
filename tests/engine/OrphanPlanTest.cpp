// The orphan pass carrying out what the copy pass found gives the same lines,
// status texts, questions and tree as the orphan pass that reads every folder
// itself, on one thread and on two.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "engine/PassFixture.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::snapshot;

using test::exists;
using test::makeFolders;
using test::namesIn;
using test::readFile;
using test::writeFile;

// What a run said and left, with the destination's own name taken out.
struct Outcome {
    // Log lines, with every occurrence of the destination path replaced by "DST".
    std::vector<std::string> lines;
    std::vector<std::string> statuses;
    std::vector<std::string> questions;
    // Snapshot of the destination tree, so two runs on differently named folders can be compared
    // directly.
    std::map<std::string, std::string> tree;
    bool operator==(const Outcome&) const = default;
};

// Replaces every occurrence, searching from the start each time, so a path that appears twice in
// one line is replaced twice.
std::string withoutName(std::string text, const std::string& name) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), "DST");
    return text;
}

class OrphanPlanTest : public test::PassFixture {
protected:
    // Source and destination with every kind of difference the passes meet.
    void makeTrees(const std::string& destination) {
        writeFile(destination + "/a.txt", "old a");
        writeFile(destination + "/orphan.txt", "o");
        writeFile(destination + "/sub/b.txt", "b");
        writeFile(destination + "/sub/orphan2.txt", "o2");
        writeFile(destination + "/sub/deep/c.txt", "c");
        writeFile(destination + "/sub/deep/gone/x/y.txt", "y");
        writeFile(destination + "/sub/deep/gone/z.txt", "z");
        writeFile(destination + "/oldfolder/inner/w.txt", "w");
        writeFile(destination + "/fileInSource/kept-or-not.txt", "k");
        writeFile(destination + "/folderInSource", "a file here");
        writeFile(destination + "/excl/orphanInExcluded.txt", "e");
        writeFile(destination + "/excl/keep.txt", "k");
        makeFolders(destination + "/emptyOrphan");
    }
    void SetUp() override {
        writeFile(src + "a.txt", "new a");
        writeFile(src + "sub/b.txt", "b");
        writeFile(src + "sub/deep/c.txt", "c");
        writeFile(src + "sub/new.txt", "n");
        writeFile(src + "fileInSource", "f");
        writeFile(src + "folderInSource/x.txt", "x");
        writeFile(src + "excl/keep.txt", "k");
        makeFolders(src + "same");
        settings.logFileDetail = 1;
    }

    // Runs the copy pass, which fills plan when one is given, and then the orphan pass, which uses
    // it. A fresh recorder and prompt mean the outcome holds only this run. The set has no
    // destinations and gets the exclusion only when excluded is true.
    Outcome run(const std::string& destination, bool include, bool excluded, WalkThreads threads,
                OrphanPlan* plan) {
        test::RecordingHost recorder;
        WarningPrompt prompt;
        PassContext pass{recorder, settings, prompt};
        pass.threads = threads;
        ProtectedSet set;
        EXPECT_TRUE(set.sourceFolder.assign(src));
        if (excluded) {
            EXPECT_TRUE(set.addExclusion(src + "excl/"));
        }
        copyAndUpdate(pass, src, destination, include, set, plan);
        removeOrphans(pass, src, destination, include, plan);
        Outcome outcome;
        for (const std::string& line : recorder.lines)
            outcome.lines.push_back(withoutName(line, destination));
        for (const std::string& status : recorder.statuses)
            outcome.statuses.push_back(withoutName(status, destination));
        for (const std::string& question : recorder.questions)
            outcome.questions.push_back(withoutName(question, destination));
        outcome.tree = snapshot(destination);
        return outcome;
    }
};

TEST_F(OrphanPlanTest, CarryingOutThePlanGivesWhatTheWholeWalkGives) {
    struct Case {
        const char* name;
        bool include;
        bool excluded;
        // Bound 3 is below the number of orphans makeTrees creates, so that plan overflows and
        // cannot be used.
        std::size_t bound;  // candidates the plan may hold
    } cases[] = {
        {"Subfolders", true, false, OrphanPlan::MaxCandidates},
        {"AnExcludedFolderWithOrphans", true, true, OrphanPlan::MaxCandidates},
        {"NoSubfolders", false, false, OrphanPlan::MaxCandidates},
        {"CandidatesAboveTheBound", true, false, 3},
    };
    // round gives every run its own pair of folders, since each run changes the tree it works on.
    int round = 0;
    for (const Case& c : cases) {
        Outcome oneThread;
        for (WalkThreads threads : {WalkThreads::One, WalkThreads::Two}) {
            SCOPED_TRACE(std::string(c.name) + (threads == WalkThreads::One ? " one" : " two"));
            const std::string whole = tmp / ("whole" + std::to_string(round));
            const std::string planned = tmp / ("planned" + std::to_string(round++));
            makeTrees(whole);
            makeTrees(planned);
            // The reference run passes no plan, so the orphan pass reads every folder itself.
            const Outcome expected = run(whole, c.include, c.excluded, threads, nullptr);
            OrphanPlan plan;
            plan.maxCandidates = c.bound;
            const Outcome got = run(planned, c.include, c.excluded, threads, &plan);
            EXPECT_EQ(got.lines, expected.lines);
            EXPECT_EQ(got.statuses, expected.statuses);
            EXPECT_EQ(got.questions, expected.questions);
            EXPECT_EQ(got.tree, expected.tree);
            // The plan stays usable exactly when the bound was left at MaxCandidates. With bound 3
            // the orphan pass falls back to reading every folder and must still give the same
            // outcome.
            EXPECT_EQ(plan.usable(), c.bound == OrphanPlan::MaxCandidates);
            // And two threads say and leave what one says and leaves.
            if (threads == WalkThreads::One)
                oneThread = got;
            else
                EXPECT_EQ(got, oneThread);
            // Orphans went, and what the source has stayed.
            EXPECT_FALSE(exists(planned + "/orphan.txt"));
            // folderInSource is a file in the destination and a folder in the source; it must not
            // be removed as an orphan.
            EXPECT_TRUE(exists(planned + "/folderInSource"));
        }
    }
}

TEST_F(OrphanPlanTest, ACandidateWhoseTwinAppearsMeanwhileStays) {
    makeTrees(dst);
    ProtectedSet set;
    ASSERT_TRUE(set.sourceFolder.assign(src));
    OrphanPlan plan;
    copyAndUpdate(context(), src, dst, true, set, &plan);
    ASSERT_TRUE(plan.usable());
    // After the plan is made, orphan.txt and oldfolder appear in the source. The orphan pass must
    // check each candidate again and keep these two, while orphan2.txt, which still has no twin,
    // goes.
    writeFile(src + "orphan.txt", "back again");
    makeFolders(src + "oldfolder");
    removeOrphans(context(), src, dst, true, &plan);
    EXPECT_EQ(readFile(dst + "/orphan.txt"), "o");
    EXPECT_TRUE(exists(dst + "/oldfolder/inner/w.txt"));
    EXPECT_FALSE(exists(dst + "/sub/orphan2.txt"));
}

TEST_F(OrphanPlanTest, AFolderTheCopyPassCouldNotListIsWalkedByTheOrphanPass) {
    makeTrees(dst);
    ProtectedSet set;
    ASSERT_TRUE(set.sourceFolder.assign(src));
    OrphanPlan plan;
    ::chmod((dst + "/sub").c_str(), 0300);
    {
        test::ScopedNoPermissionOverride asUser;
        if (!asUser.active()) {
            ::chmod((dst + "/sub").c_str(), 0755);
            GTEST_SKIP() << "cannot drop the permission override here";
        }
        PassContext pass = context();
        pass.threads = WalkThreads::One;  // the override is dropped for this thread only
        copyAndUpdate(pass, src, dst, true, set, &plan);
    }
    ::chmod((dst + "/sub").c_str(), 0755);
    ASSERT_TRUE(plan.usable());
    removeOrphans(context(), src, dst, true, &plan);
    // These orphans are in or under sub, which the copy pass could not list. They go only if the
    // orphan pass walks that folder itself; c.txt, which the source has, stays.
    EXPECT_FALSE(exists(dst + "/sub/orphan2.txt"));
    EXPECT_FALSE(exists(dst + "/sub/deep/gone"));
    EXPECT_EQ(readFile(dst + "/sub/deep/c.txt"), "c");
}

}  // namespace
}  // namespace sorvel

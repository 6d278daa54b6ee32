// Nothing below a destination is the source: folders of the source mounted
// below a destination, and destinations that lie inside their source.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/FolderGuard.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "log/ActivityLog.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::snapshot;

using test::exists;
using test::makeFolders;
using test::namesIn;
using test::readFile;
using test::writeFile;

// True only when some line equals the given text exactly; a line that merely contains it does not
// count.
bool logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SourceIdentityTest : public test::PassFixture {
protected:
    // Copies the fixture's source to one destination with subfolders and orphan deletion on, so
    // both the copy walk and the orphan sweep reach whatever lies below the destination.
    ProtectedSet makeSet(const std::string& destination,
                         const std::vector<std::string>& exclusions = {}) {
        ProtectedSet set;
        EXPECT_TRUE(set.sourceFolder.assign(src));
        EXPECT_TRUE(set.addDestination(destination));
        for (const std::string& e : exclusions)
            EXPECT_TRUE(set.addExclusion(e));
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        return set;
    }
};

TEST_F(SourceIdentityTest, ASourceFolderMountedBelowTheDestinationIsNeitherWrittenNorDeleted) {
    struct Case {
        const char* name;
        const char* at;  // where below the destination the source's "keep" is mounted
        const char* line;
    } cases[] = {
        // A name the source lacks: an orphan to delete.
        {"OrphanName", "x", "Error deleting orphaned folder "},
        // A name the source has: a folder to walk into and copy to.
        {"SharedName", "other", "Error: destination contains the source folder: "},
    };
    settings.logFileDetail = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty source and destination. The first pass makes a plain
        // copy, and only after that is the source's keep folder bind-mounted at the chosen place.
        test::removeTree(tmp.path() + "/src");
        test::removeTree(dst);
        writeFile(src + "keep/p1", "precious");
        writeFile(src + "other/o1", "other");
        protectSet(context(), makeSet(dst));
        makeFolders(dst + "/" + c.at);
        test::ScopedBindMount bind(src + "keep", dst + "/" + c.at);
        // When the bind mount could not be made, the reason is reported and the rest of the test
        // is skipped.
        if (!bind.mounted())
            GTEST_SKIP() << bind.reason();
        // The source is snapshotted before the second pass. That pass must leave the source as it
        // was, keep the earlier copy of keep, log the expected error for the mount point and
        // delete no orphan.
        const auto before = snapshot(tmp / "src");
        host.lines.clear();
        protectSet(context(), makeSet(dst));
        EXPECT_EQ(snapshot(tmp / "src"), before);
        EXPECT_EQ(readFile(dst + "/keep/p1"), "precious");
        EXPECT_TRUE(logged(host.lines, c.line + dst + "/" + c.at)) << testing::PrintToString(host.lines);
        for (const std::string& line : host.lines)
            EXPECT_EQ(line.find("Deleted orphaned"), std::string::npos) << line;
    }
}

TEST_F(SourceIdentityTest, ADestinationInsideTheSourceIsRefusedUnlessExcluded) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "Documents/important.txt", "keep me");
    // The mount is made once for all cases. If it failed, only the case that needs it is passed
    // over.
    test::ScopedBindMount bind(src + "Documents", tmp / "bound");
    struct Case {
        const char* name;
        std::string destination;
        std::vector<std::string> exclusions;
        bool refused;
        bool needsMount;
    } cases[] = {
        {"Inside", src + "Documents", {}, true, false},
        {"InsideWithSlash", src + "Documents/", {}, true, false},
        {"NotThereYet", src + "New", {}, true, false},
        {"ThroughABindMount", tmp / "bound", {}, true, true},
        {"Excluded", src + "Documents", {src + "Documents/"}, false, false},
        {"BelowAnExcludedFolder", src + "Documents/copy", {src + "documents/"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A skipped case is printed and passed over with continue, because GTEST_SKIP would end
        // every remaining case as well.
        if (c.needsMount && !bind.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << bind.reason() << "\n";
            continue;
        }
        const ProtectedSet set = makeSet(c.destination, c.exclusions);
        host.lines.clear();
        protectSet(context(), set);
        if (c.refused) {
            // A refused set logs only the synchronizing line and the error. The checks after it
            // show that nothing in the source was touched and that the destination New was not
            // created.
            EXPECT_EQ(host.lines,
                      (std::vector<std::string>{
                          "===========> Synchronizing: " + src + " and " + c.destination,
                          "Error: destination lies inside the source folder: " +
                              c.destination}));
            EXPECT_EQ(readFile(src + "Documents/important.txt"), "keep me");
            EXPECT_FALSE(exists(src + "New"));
            EXPECT_EQ(destinationInsideSourceMessage(set),
                      "Error: destination lies inside the source folder: " + c.destination);
        } else {
            // An accepted destination receives the source's files with no error line. The last
            // case shows that a lower-case exclusion still covers Documents/copy.
            for (const std::string& line : host.lines)
                EXPECT_FALSE(isErrorLine(line)) << line;
            EXPECT_EQ(readFile(c.destination + "/a.txt"), "a");
            EXPECT_EQ(destinationInsideSourceMessage(set), "");
        }
    }
    // Elsewhere, and the source itself, are not "inside".
    EXPECT_EQ(destinationInsideSourceMessage(makeSet(dst)), "");
    EXPECT_EQ(destinationInsideSourceMessage(makeSet(src)), "");
}

}  // namespace
}  // namespace sorvel

/*
 * Drives the command line through clean, held, released and failed runs of two sets, and checks
 * the exit codes and the per-set lines that status prints after each. The fixture writes the
 * settings file directly through SettingsFile, so each test starts with two stored sets that have
 * never run. status() runs the status command and masks the timestamps so the output compares
 * exactly. Risky holds when most of its copied files would go, and --release-hold lifts the hold
 * for the set it names.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli/CliRun.h"
#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::runCommand;
using test::writeFile;

// A program folder with two sets: "Good" always protects cleanly, "Risky"
// is made to fail and to hold.
class HoldCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolders(program);
        // Two hundred files give Risky a base count. Deleting 150 of them later yields the "150 of
        // 200" in the hold message.
        for (int i = 0; i < 200; ++i)
            writeFile(tmp / ("risky/f" + std::to_string(i)), "r");
        writeFile(tmp / "good/a.txt", "a");
        Settings settings;
        SetTable table;
        SettingsFile file(settings, table, program, nullptr);
        file.loadSettings();
        for (const char* name : {"Good", "Risky"}) {
            ProtectedSet set;
            ASSERT_TRUE(set.name.assign(name));
            // Each set's folders use its lowercased name. The source gets a trailing slash; the
            // destination is given without one.
            const std::string lower = name == std::string("Good") ? "good" : "risky";
            ASSERT_TRUE(set.sourceFolder.assign(tmp / (lower + "/")));
            ASSERT_TRUE(set.addDestination(tmp / (lower + "-copy")));
            set.includeSubfolders = 1;
            set.deleteOrphans = 1;
            ASSERT_TRUE(table.append(set));
        }
        ASSERT_TRUE(file.saveSettings());
    }
    // "NAME: last run DATE TIME, RESULT, kept versions N bytes" for each set,
    // with the date left out.
    std::string status(int& code) {
        const test::CliResult r = runCommand({"status"}, program);
        code = r.status;
        // Built once, as a static. Every timestamp in the output becomes DATE, so runs at any time
        // compare the same.
        static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
        return std::regex_replace(r.out, date, "DATE");
    }

    test::TempFolder tmp;
    std::string program = tmp / "program";
};

TEST_F(HoldCliTest, StatusAndExitCodesFollowCleanFailedAndHeldRuns) {
    int code = 0;
    EXPECT_EQ(status(code), "Good: last run never, never run, kept versions 0 bytes\n"
                            "Risky: last run never, never run, kept versions 0 bytes\n");
    // Sets that have never run make status exit 1.
    EXPECT_EQ(code, 1);
    // Clean.
    EXPECT_EQ(runCommand({"run"}, program).status, 0);
    EXPECT_EQ(status(code), "Good: last run DATE, ok, kept versions 0 bytes\n"
                            "Risky: last run DATE, ok, kept versions 0 bytes\n");
    EXPECT_EQ(code, 0);
    // Held: most of Risky's files gone from its source.
    for (int i = 0; i < 150; ++i)
        ::unlink((tmp / ("risky/f" + std::to_string(i))).c_str());
    test::CliResult r = runCommand({"run"}, program);
    // Exit 3 marks a held run. f0 remaining afterwards shows that nothing at the destination was
    // deleted.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Held: 150 of 200 files at " + tmp / "risky-copy" +
                         " would be deleted or replaced; nothing was deleted"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(status(code), "Good: last run DATE, ok, kept versions 0 bytes\n"
                            "Risky: last run DATE, held, kept versions 0 bytes\n");
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(test::exists(tmp / "risky-copy/f0"));
    // A mirror of the same holds too; released, it goes through.
    EXPECT_EQ(runCommand({"mirror", "--quiet", "--delete-orphans", tmp / "risky/", tmp / "risky-copy"},
                         program)
                  .status,
              3);
    // Naming a set that does not exist in --release-hold is refused with status 2.
    EXPECT_EQ(runCommand({"run", "--release-hold", "Nobody"}, program).status, 2);
    r = runCommand({"run", "--release-hold", "Risky"}, program);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(test::exists(tmp / "risky-copy/f0"));
    // Failed: a destination that cannot be made.
    test::removeTree(tmp / "good-copy");
    writeFile(tmp / "good-copy", "a file in the way");
    // With a plain file where Good's destination folder should be, Good cannot be made and the run
    // exits 1.
    EXPECT_EQ(runCommand({"run"}, program).status, 1);
    const std::string shown = status(code);
    EXPECT_NE(shown.find("Good: last run DATE, 1 error, kept versions 0 bytes\n"), std::string::npos)
        << shown;
    // 150 bytes: the released run removed 150 one-byte files from risky-copy, and each was kept as
    // a version.
    EXPECT_NE(shown.find("Risky: last run DATE, ok, kept versions 150 bytes\n"), std::string::npos)
        << shown;
    EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace sorvel

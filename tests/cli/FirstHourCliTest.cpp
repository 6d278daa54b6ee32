// What a new user meets in the first hour with sorvel-cli.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "platform/DataFolder.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::runCommand;
using test::TempFolder;
using test::writeFile;

// The lines of a log file, without their stamps.
std::vector<std::string> logTexts(const std::string& path) {
    // Reads the whole file with test::readFile and splits it on newlines, so a last line without a
    // newline still counts.
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return so CRLF and LF line ends compare the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Any line longer than 17 characters loses its first 17, taken as the stamp width. A line
        // of 17 or fewer is kept whole, so a short or empty line never reaches substr out of
        // range.
        lines.push_back(line.size() > 17 ? line.substr(17) : line);
    }
    return lines;
}

// Each refused command must exit with status 2, end its message with the --allow-missing hint, and
// leave no sorvel21.dat behind. This proves nothing was stored. The missing source is printed with
// a slash appended.
TEST(FirstHourCliTest, SetAddRefusesFoldersThatAreNotThereUnlessAllowed) {
    TempFolder tmp;
    test::makeFolders(tmp / "program");
    test::makeFolders(tmp / "docs");
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"set", "add", "A", tmp / "nowhere", tmp / "backup"},
         "sorvel-cli: the source folder does not exist: " + tmp / "nowhere/"},
        {{"set", "add", "A", tmp / "docs", tmp / "no/parent/backup"},
         "sorvel-cli: the parent folder of a destination does not exist: " + tmp / "no/parent/backup"},
    };
    for (const auto& [args, message] : refused) {
        const test::CliResult r = runCommand(args, tmp / "program");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, message + " (--allow-missing stores the set anyway)\n");
        EXPECT_FALSE(test::exists(tmp / "program/sorvel21.dat"));
    }
    // A disk that is not plugged in now: stored, with a warning.
    test::CliResult r = runCommand({"set", "add", "--allow-missing", "A", tmp / "nowhere", tmp / "b"},
                                   tmp / "program");
    // With --allow-missing, the same missing source is stored and the command exits 0. The refusal
    // text comes back on stderr as a warning instead.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "sorvel-cli: warning: the source folder does not exist: " + tmp / "nowhere/\n");
    // Subfolders are in by default on the command line, as its help says.
    r = runCommand({"set", "add", "B", tmp / "docs", tmp / "backup"}, tmp / "program");
    EXPECT_EQ(r.status, 0);
    // The add command echoes the stored set. Only the subfolder line is checked, so other echoed
    // fields may change freely.
    EXPECT_NE(r.out.find("Include subfolders: yes"), std::string::npos);
    // "sets --names" prints one name per line in the order the sets were added. A is listed even
    // though its source is absent.
    EXPECT_EQ(runCommand({"sets", "--names"}, tmp / "program").out, "A\nB\n");
}

TEST(FirstHourCliTest, RunSaysWhatItDidAndItsLogKeepsEarlierRuns) {
    TempFolder tmp;
    const std::string program = tmp / "program";
    test::makeFolders(program);
    writeFile(tmp / "src/a.txt", "12345");
    ASSERT_EQ(runCommand({"set", "add", "S", tmp / "src", tmp / "dst"}, program).status, 0);
    ASSERT_EQ(runCommand({"option", "keep-on-disk", "yes"}, program).status, 0);
    ASSERT_EQ(runCommand({"option", "max-entries", "5"}, program).status, 0);
    test::CliResult r = runCommand({"run"}, program);
    EXPECT_EQ(r.status, 0);
    // The summary goes to stderr, not stdout. The elapsed time varies, so it is matched as digits
    // with exactly two decimals.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("sorvel-cli: 1 folder created, 1 file copied, 0 "
                                                   "updated, 0 deleted, 0 kept, 0 errors; 5 bytes "
                                                   "in \\d+\\.\\d\\d s\n")))
        << r.err;
    writeFile(tmp / "src/b.txt", "b");
    r = runCommand({"run", "--quiet"}, program);
    // --quiet suppresses the summary, so stderr stays empty.
    EXPECT_EQ(r.err, "");
    // Both runs in the file, oldest first; "Max Entries" drops the oldest.
    const std::string sync = "===========> Synchronizing: " + tmp / "src/" + " and " + tmp / "dst/";
    // After two runs the log holds the first run's sync and folder lines, then only a sync line
    // for the second run. b.txt's copy leaves no line, because file detail is not yet on.
    EXPECT_EQ(logTexts(program + "/sorvel.log"),
              (std::vector<std::string>{sync, "Created destination folder: " + tmp / "dst/", sync}));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(runCommand({"run", "--quiet"}, program).status, 0);
    // Six lines in five runs: the first goes.
    EXPECT_EQ(logTexts(program + "/sorvel.log"),
              (std::vector<std::string>{"Created destination folder: " + tmp / "dst/", sync, sync,
                                        sync, sync}));
    // Most recent first: the newest line stays at the top.
    ASSERT_EQ(runCommand({"option", "most-recent-first", "yes"}, program).status, 0);
    writeFile(tmp / "src/c.txt", "c");
    // File detail is turned on only now, so c.txt gives the only Copied line. With newest first,
    // it sits above its own run's sync line while the count stays at five.
    ASSERT_EQ(runCommand({"option", "file-detail", "yes"}, program).status, 0);
    ASSERT_EQ(runCommand({"run", "--quiet"}, program).status, 0);
    const auto lines = logTexts(program + "/sorvel.log");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Copied " + tmp / "src/c.txt-->" + tmp / "dst/c.txt");
    EXPECT_EQ(lines[1], sync);
}

TEST(FirstHourCliTest, CommandsThatOnlyReadMakeNoFolder) {
    TempFolder tmp;
    const std::string installed = tmp / "prefix/lib/sorvel";
    // Writing the marker into the program folder and pointing XDG_CONFIG_HOME at a folder that
    // does not exist sets up the check below: none of these read-only commands may create it.
    writeFile(installed + "/" + InstalledMarkerName, "installed");
    ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sets"}, {"sets", "--names"}, {"status"}, {"versions"}}) {
        const test::CliResult r = runCommand(args, installed);
        // Status 0 or 1 passes. Only a higher status or a created config folder fails the case.
        EXPECT_LE(r.status, 1) << testing::PrintToString(args) << r.err;
        EXPECT_FALSE(test::exists(tmp / "config")) << testing::PrintToString(args);
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace sorvel

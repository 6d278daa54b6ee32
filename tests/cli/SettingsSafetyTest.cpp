// Settings commands never lose a set: commands at once, a damaged file, a
// settings file reached through a link, and names that would forge lines.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "cli/Cli.h"
#include "cli/CliRun.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::TempFolder;

using test::CliResult;
using test::runCommand;

// Loads the settings in the given folder and returns the number of stored sets. As a side effect,
// it also fails the current test if the file does not load cleanly or is marked damaged.
int setCountIn(const std::string& programFolder) {
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    EXPECT_EQ(file.loadSettings(), SettingsFile::LoadResult::Loaded);
    EXPECT_FALSE(file.damaged());
    return table.setCount();
}

TEST(SettingsSafetyTest, SixteenCommandsAtOnceKeepEverySet) {
    TempFolder tmp;
    constexpr int Commands = 16;
    std::vector<pid_t> children;
    // Sixteen forked children each add their own set to the same folder at once. --allow-missing
    // keeps the absent folders from refusing them.
    for (int i = 0; i < Commands; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string name = "Set" + std::to_string(i);
            // _exit below ends the child with the command's status, without running exit handlers
            // or flushing the stdio buffers copied from the parent.
            CliResult r = runCommand({"set", "add", "--allow-missing", name, tmp / ("src" + std::to_string(i)),
                                      tmp / ("dst" + std::to_string(i))},
                                     tmp.path());
            ::_exit(r.status);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // Every child must exit normally with 0. The final count then shows whether any set was
        // lost while the writers ran together.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(setCountIn(tmp.path()), Commands);
}

TEST(SettingsSafetyTest, ADamagedFileIsNeverWrittenByACommand) {
    TempFolder tmp;
    // Three stored sets make the file long enough to hold a second record.
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_EQ(runCommand({"set", "add", "--allow-missing", name, tmp / (std::string("s") + name), tmp / "d"},
                             tmp.path())
                      .status,
                  0);
    }
    // The second record's destination count, out of range.
    std::string bytes = test::readFile(tmp / "sorvel21.dat");
    const std::size_t record = 80 + 608 + 256;
    // The assert keeps the single-byte write below inside the file.
    ASSERT_GT(bytes.size(), record + 604);
    bytes[record + 600] = 99;
    test::writeFile(tmp / "sorvel21.dat", bytes);

    const std::string message =
        "sorvel-cli: The settings file is damaged; nothing was changed: " + tmp / "sorvel21.dat" +
        "\n";
    const std::vector<std::vector<std::string>> commands = {
        {"set", "add", "--allow-missing", "D", tmp / "sD", tmp / "d"},
        {"set", "remove", "A"},
        {"set", "modify", "--allow-missing", "A", tmp / "sA", tmp / "e"},
        {"option", "interval", "60"},
        {"sets"},
        {"run"},
    };
    // Every command, the read-only "sets" and "run" included, must exit 2, print only the damaged
    // message, write nothing to stdout, and leave the file byte for byte as it was.
    for (const auto& args : commands) {
        CliResult r = runCommand(args, tmp.path());
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, message) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(test::readFile(tmp / "sorvel21.dat"), bytes) << args[0];
    }
}

// Loaded through SettingsFile instead of the command line, a damaged file can be saved over. The
// first save copies the damaged bytes to DamagedSettingsName and writes a new file in their place.
TEST(SettingsSafetyTest, TheWindowKeepsADamagedFileBeforeItsFirstSave) {
    TempFolder tmp;
    const std::string damaged(100, '\x7f');
    test::writeFile(tmp / "sorvel21.dat", damaged);
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, tmp.path(), nullptr);
    file.loadSettings();
    ASSERT_TRUE(file.damaged());
    ASSERT_TRUE(file.saveSettings());
    EXPECT_EQ(test::readFile(tmp / DamagedSettingsName), damaged);
    EXPECT_NE(test::readFile(tmp / "sorvel21.dat"), damaged);
    // Only the first save keeps it: a second one leaves the kept file alone.
    ASSERT_TRUE(file.saveSettings());
    EXPECT_EQ(test::readFile(tmp / DamagedSettingsName), damaged);
}

TEST(SettingsSafetyTest, ASettingsLinkIsWrittenThrough) {
    TempFolder tmp;
    test::makeFolders(tmp / "program");
    test::makeFolders(tmp / "shared");
    // The set is added in shared first, so sorvel21.dat exists there before the link in program
    // points at it.
    ASSERT_EQ(runCommand({"set", "add", "--allow-missing", "A", tmp / "a", tmp / "d"}, tmp / "shared").status, 0);
    ASSERT_EQ(::symlink((tmp / "shared/sorvel21.dat").c_str(),
                        (tmp / "program/sorvel21.dat").c_str()),
              0);
    // Adding B through the link must leave the link itself in place, as lstat shows. Both A and B
    // must end up in the shared file.
    ASSERT_EQ(runCommand({"set", "add", "--allow-missing", "B", tmp / "b", tmp / "d"}, tmp / "program").status, 0);
    struct stat st;
    ASSERT_EQ(::lstat((tmp / "program/sorvel21.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(setCountIn(tmp / "shared"), 2);

    // A link to something that is not a regular file is replaced, never
    // written through.
    TempFolder other;
    ASSERT_EQ(::mkfifo((other / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((other / "fifo").c_str(), (other / "sorvel21.dat").c_str()), 0);
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, other.path(), nullptr);
    // A link to a FIFO loads as Unreadable. Saving leaves the FIFO a FIFO and puts a regular file
    // where the link was.
    EXPECT_EQ(file.loadSettings(), SettingsFile::LoadResult::Unreadable);
    EXPECT_TRUE(file.saveSettings());
    ASSERT_EQ(::lstat((other / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat((other / "sorvel21.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(SettingsSafetyTest, ADestinationInsideTheSourceIsRefusedUnlessExcluded) {
    TempFolder tmp;
    test::writeFile(tmp / "data/Documents/important.txt", "keep me");
    const std::string inside = tmp / "data/Documents/";
    // The destination keeps its trailing slash, and the error prints it exactly as given.
    CliResult r = runCommand({"set", "add", "--allow-missing", "In", tmp / "data", inside}, tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "sorvel-cli: Error: destination lies inside the source folder: " + inside + "\n");
    // The refused add stores nothing, so no settings file is created.
    EXPECT_FALSE(test::exists(tmp / "sorvel21.dat"));
    // Excluding the destination folder from the source makes the same set acceptable.
    r = runCommand({"set", "add", "--allow-missing", "In", tmp / "data", inside, "--exclude", inside}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Taking the exclusion away again is refused in turn.
    r = runCommand({"set", "modify", "--allow-missing", "In", tmp / "data", inside}, tmp.path());
    EXPECT_EQ(r.status, 2);
    // The refused modify leaves the one stored set unchanged in count.
    EXPECT_EQ(setCountIn(tmp.path()), 1);
}

TEST(SettingsSafetyTest, SetsPrintsAControlCharacterAsTheLogDoes) {
    TempFolder tmp;
    // The set name carries a newline that could start a line of its own.
    ASSERT_EQ(runCommand({"set", "add", "--allow-missing", "Evil\nSet 2: Forged", tmp / "a", tmp / "d"}, tmp.path())
                  .status,
              0);
    CliResult r = runCommand({"sets"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    // The newline prints as backslash-n, so the whole name stays on the "Set 1:" line and no line
    // begins with "Set 2:".
    EXPECT_NE(r.out.find("\nSet 1: Evil\\nSet 2: Forged\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\nSet 2:"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace sorvel

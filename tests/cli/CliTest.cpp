/*
 * Exercises the sorvel-cli front end in-process: each test calls runCli with an argument list and
 * a program folder, then checks the exit status, the two captured outputs and the files left on
 * disk. Across these tests, status 0 means the work was done, 1 means a mirror or run hit an
 * error, 2 means bad usage or an unreadable settings file, and 3 means a run gave up because the
 * lock was held. Tests that need saved sets either write sorvel21.dat through SettingsFile and
 * SetTable beforehand or build it with earlier set add calls, and reload it through a fresh
 * SettingsFile to see what the command saved. Mirror output is compared line by line after texts()
 * strips each line's time stamp.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/Cli.h"
#include "cli/CliRun.h"
#include "platform/DataFolder.h"
#include "platform/RunLock.h"
#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::TempFolder;
using test::writeFile;

using test::CliResult;

// Overloads sorvel::runCli for vector arguments, so calls with a brace list land here and not on
// the argc/argv form. The default folder is a path these tests never create.
CliResult runCli(std::vector<std::string> args, const std::string& programFolder = "/nonexistent") {
    return test::runCommand(std::move(args), programFolder);
}

// The printed lines without their stamps; every line must carry one.
std::vector<std::string> texts(const std::string& out) {
    // The stamp is exactly 17 characters: "dd/dd" (5), a space (1), "dd:dd:dd" (8) and " - " (3),
    // which is why substr(17) below cuts it off. A line without a stamp still loses 17 characters,
    // but the failed EXPECT names it.
    static const std::regex stamp(R"(^\d\d/\d\d \d\d:\d\d:\d\d - )");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        lines.push_back(line.substr(17));
    }
    return lines;
}

// The usage errors covered are: no command, an unknown command, mirror with no paths, mirror with
// only a source, an unknown flag, --exclude with no value, a 300-character destination, and an
// empty source path.
TEST(CliTest, BadUsageIsStatusTwoWithUsageOnStandardError) {
    TempFolder tmp;
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"mirror"},
        {"mirror", tmp.path()},
        {"mirror", "--bogus", tmp / "a", tmp / "b"},
        {"mirror", "--exclude"},
        {"mirror", tmp / "a", std::string(300, 'd')},
        {"mirror", "", tmp / "b"},
    };
    for (const auto& args : bad) {
        CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        // One line that names the problem and where to read more.
        EXPECT_TRUE(r.err.starts_with("sorvel-cli: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(" (see sorvel-cli --help)\n")) << r.err;
        // Exactly one newline, so the whole message is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A source plus thirty-three destinations is also rejected as usage.
    std::vector<std::string> tooMany = {"mirror", tmp / "a"};
    for (int i = 0; i < 33; ++i)
        tooMany.push_back(tmp / ("d" + std::to_string(i)));
    EXPECT_EQ(runCli(tooMany).status, 2);
    // --help alone is not an error.
    EXPECT_EQ(runCli({"--help"}).status, 0);
}

// Each destination with --file-detail yields five lines on a first run, so the second
// destination's header sits at index 5. The excluded skip folder must not reach either copy.
TEST(CliTest, MirrorPrintsStampedLinesAndSecondRunOnlySynchronizes) {
    TempFolder tmp;
    writeFile(tmp / "src/a.txt", "a");
    writeFile(tmp / "src/skip/s.txt", "s");
    writeFile(tmp / "src/sub/b.txt", "b");
    // The trailing slash is kept on purpose: the header echoes the source exactly as it was typed.
    const std::string src = tmp / "src/";
    CliResult first = runCli(
        {"mirror", "--file-detail", "--exclude", tmp / "src/skip", src, tmp / "d1", tmp / "d2"});
    EXPECT_EQ(first.status, 0) << first.err;
    std::vector<std::string> lines = texts(first.out);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "===========> Synchronizing: " + src + " and " + tmp / "d1");
    EXPECT_EQ(lines[1], "Created destination folder: " + tmp / "d1");
    EXPECT_EQ(lines[5], "===========> Synchronizing: " + src + " and " + tmp / "d2");
    EXPECT_FALSE(test::exists(tmp / "d1/skip"));
    EXPECT_EQ(test::readFile(tmp / "d2/sub/b.txt"), "b");

    // The exclusion now has a trailing slash but must still match the same folder. Without
    // --file-detail and with nothing left to copy, only the header is printed.
    CliResult second = runCli({"mirror", "--exclude", tmp / "src/skip/", src, tmp / "d1"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(texts(second.out), std::vector<std::string>{"===========> Synchronizing: " + src +
                                                          " and " + tmp / "d1"});
}

// The second destination's parent does not exist, so its creation fails with the system error
// text. The whole command reports status 1 even though the first destination was mirrored.
TEST(CliTest, NoSubfoldersAndErrorsGiveStatusOne) {
    TempFolder tmp;
    writeFile(tmp / "src/a.txt", "a");
    writeFile(tmp / "src/sub/b.txt", "b");
    CliResult r = runCli({"mirror", "--no-subfolders", tmp / "src", tmp / "d", tmp / "no/such"});
    EXPECT_EQ(r.status, 1);
    // --no-subfolders copies only top-level files, so sub/ is absent.
    EXPECT_EQ(test::namesIn(tmp / "d"), std::vector<std::string>{"a.txt"});
    std::vector<std::string> lines = texts(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Error creating destination folder: " + tmp / "no/such" + " (No such file or directory)");
}

// gone.txt exists only in the destination, so --delete-orphans removes it and, with --file-detail,
// logs that as the last line.
TEST(CliTest, DeleteOrphansRemovesWhatLeftTheSourceAndRefusesTheSourceItself) {
    TempFolder tmp;
    writeFile(tmp / "src/a.txt", "a");
    writeFile(tmp / "d/gone.txt", "g");
    CliResult r = runCli({"mirror", "--delete-orphans", "--file-detail", tmp / "src", tmp / "d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::namesIn(tmp / "d"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(texts(r.out).back(), "Deleted orphaned file " + tmp / "d/gone.txt");

    // Source and destination differ only by a trailing slash. The command must see them as the
    // same folder, refuse, and leave the source's files alone.
    r = runCli({"mirror", "--delete-orphans", tmp / "src/", tmp / "src"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(texts(r.out).back(), "Error: destination contains the source folder: " + tmp / "src");
    EXPECT_EQ(test::namesIn(tmp / "src"), std::vector<std::string>{"a.txt"});
}

// Covers a source that is missing, a source that is a regular file, and an empty source folder.
// With --delete-orphans each must fail before deleting anything from d.
TEST(CliTest, SourcesThatCannotBeTrustedGiveStatusOneAndChangeNothing) {
    TempFolder tmp;
    writeFile(tmp / "a-file", "f");
    test::makeFolders(tmp / "empty");
    writeFile(tmp / "d/keep.txt", "k");
    struct Case {
        const char* name;
        std::string source;
        std::string lastLine;
        std::string reason;
    } cases[] = {
        {"Missing", tmp / "nonexistent", "Error reading source folder, nothing deleted: ",
         " (No such file or directory)"},
        {"AFile", tmp / "a-file", "Error reading source folder, nothing deleted: ",
         " (Not a directory)"},
        {"Empty", tmp / "empty", "Source folder is empty, nothing deleted: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = runCli({"mirror", "--delete-orphans", c.source, tmp / "d"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(texts(r.out).back(), c.lastLine + c.source + c.reason);
        EXPECT_EQ(test::namesIn(tmp / "d"), std::vector<std::string>{"keep.txt"});
        // Without --delete-orphans, an empty source is just nothing to copy (status 0), but an
        // unreadable source is still an error.
        r = runCli({"mirror", c.source, tmp / "new"});
        EXPECT_EQ(r.status, std::string(c.name) == "Empty" ? 0 : 1);
    }
}

// Saves one set with a good destination and one whose parent folder is missing, turns on keeping
// the log on disk, and checks that "run" mirrors both destinations in order and writes the same
// lines to sorvel.log.
TEST(CliTest, RunProtectsEverySetOfTheSettingsFileAndWritesTheLog) {
    TempFolder tmp;
    const std::string program = tmp / "program";
    test::makeFolders(program);
    writeFile(tmp / "src/a.txt", "a");
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, program, nullptr);
    // Loading first fills settings with whatever the program folder holds before the test changes
    // fields and saves.
    file.loadSettings();
    settings.logKeepOnDisk = 1;
    ProtectedSet set;
    ASSERT_TRUE(set.name.assign("S"));
    ASSERT_TRUE(set.sourceFolder.assign(tmp / "src/"));
    ASSERT_TRUE(set.addDestination(tmp / "dst"));
    ASSERT_TRUE(set.addDestination(tmp / "missing/dst"));
    ASSERT_TRUE(table.append(set));
    ASSERT_TRUE(file.saveSettings());

    CliResult r = runCli({"run"}, program);
    EXPECT_EQ(r.status, 1);  // the second destination cannot be created
    const std::vector<std::string> expected = {
        "===========> Synchronizing: " + tmp / "src/" + " and " + tmp / "dst",
        "Created destination folder: " + tmp / "dst",
        "===========> Synchronizing: " + tmp / "src/" + " and " + tmp / "missing/dst",
        "Error creating destination folder: " + tmp / "missing/dst" + " (No such file or directory)"};
    EXPECT_EQ(texts(r.out), expected);
    EXPECT_EQ(test::readFile(tmp / "dst/a.txt"), "a");
    std::string log = r.out;
    // Converts every "\n" of the output to "\r\n", the line ending the log file is expected to
    // use. at += 2 steps past the inserted pair; without it the same "\n" would be found again
    // forever. For example, "x\ny\n" becomes "x\r\ny\n" with at moving from 1 to 3, then the "\n"
    // at 4 is converted.
    for (std::size_t at = 0; (at = log.find('\n', at)) != std::string::npos; at += 2) {
        log.replace(at, 1, "\r\n");
    }
    EXPECT_EQ(test::readFile(program + "/sorvel.log"), log);

    // With the only set removed and saved, "run" succeeds silently.
    ASSERT_TRUE(table.remove(0));
    ASSERT_TRUE(file.saveSettings());
    r = runCli({"run"}, program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // "run" takes no positional argument.
    EXPECT_EQ(runCli({"run", "now"}, program).status, 2);
    // A folder where the settings file should be makes it unreadable, which counts as status 2.
    test::makeFolders(tmp / "bad/sorvel21.dat");
    EXPECT_EQ(runCli({"run"}, tmp / "bad").status, 2);
}

// XDG_CONFIG_HOME points into the temporary folder, so the test can check afterwards that listing
// the sets created nothing there, even with autoStartUser set.
TEST(CliTest, SetsPrintsTheOptionsAndEverySetWithoutTouchingAutostart) {
    TempFolder tmp;
    ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    Settings settings;
    SetTable table;
    settings.intervalValue = 5;
    settings.intervalUnit = Minutes;
    settings.autoStartUser = 1;
    ProtectedSet set;
    ASSERT_TRUE(set.name.assign("Photos"));
    ASSERT_TRUE(set.sourceFolder.assign("/home/a/Photos/"));
    set.includeSubfolders = 1;
    ASSERT_TRUE(set.addDestination("/mnt/backup/"));
    ASSERT_TRUE(set.addExclusion("/home/a/Photos/cache/"));
    SettingsFile file(settings, table, tmp.path(), nullptr);
    file.loadSettings();
    ASSERT_TRUE(table.append(set));
    ASSERT_TRUE(file.saveSettings());

    CliResult r = runCli({"sets"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // An interval of 5 minutes is shown with its length in seconds: 5 × 60 = 300.
    EXPECT_EQ(r.out, "Settings folder: " + tmp.path() + "\nSettings file: " + tmp / "sorvel21.dat" +
                         "\nSorvel enabled: yes\nProtect every: 5 minutes (300 seconds)\n"
                         "Log keep on disk: no\nLog file detail: no\nLog most recent first: no\n"
                         "Log max entries: 1000\nTray icon: no\n"
                         "Automatically start for this user: yes\n"
                         "Automatically start for all users: no\nBlack fields: no\n"
                         "Background image: 1\nProtected sets: 1\n\n"
                         "Set 1: Photos\n  Source: /home/a/Photos/\n  Include subfolders: yes\n"
                         "  Delete orphaned files: no\n  Destination: /mnt/backup/\n"
                         "  Excluded: /home/a/Photos/cache/\n");
    // The config folder was never created.
    EXPECT_FALSE(test::exists(tmp / "config"));
    ::unsetenv("XDG_CONFIG_HOME");

    // "sets" rejects extra arguments; a folder with no settings file lists zero sets; a folder in
    // place of sorvel21.dat is an error on standard error.
    EXPECT_EQ(runCli({"sets", "extra"}, tmp.path()).status, 2);
    TempFolder empty;
    r = runCli({"sets"}, empty.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Protected sets: 0\n"), std::string::npos);
    test::makeFolders(empty / "sorvel21.dat");
    r = runCli({"sets"}, empty.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read the settings file"), std::string::npos);
}

// --allow-missing lets sets name folders that do not exist. The added set's paths are printed with
// a trailing slash appended.
TEST(CliSetTest, AddModifyRemoveWithTheWindowsChecks) {
    TempFolder tmp;
    const std::string program = tmp / "program";
    test::makeFolders(program);
    CliResult r = runCli({"set", "add", "--allow-missing", "Photos", tmp / "photos", tmp / "backup", "--exclude",
                          tmp / "photos/cache", "--delete-orphans"},
                         program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Set 1: Photos\n  Source: " + tmp / "photos/" +
                         "\n  Include subfolders: yes\n  Delete orphaned files: yes\n"
                         "  Destination: " + tmp / "backup/" + "\n  Excluded: " +
                         tmp / "photos/cache/" + "\n");
    // The window's messages, in the window's order, on standard error.
    struct Case {
        // An empty message marks a case that must succeed. Those cases add three more sets ("Été",
        // 255 'n's and 253 'm's plus "é"), which the count of 4 below relies on.
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"NoName", {"set", "add", "--allow-missing", "", "", }, "Protected set must have a name"},
        {"NoSource", {"set", "add", "--allow-missing", "Docs", ""}, "Protected set must have source directory"},
        {"NoDestination", {"set", "add", "--allow-missing", "Docs", "/home/docs"},
         "Protected set must have at least one destination directory"},
        {"SameNameButForCase", {"set", "add", "--allow-missing", "PHOTOS", "/s", "/d"},
         "You already have a protected set by that name. Please change it"},
        {"SameNameUnicode", {"set", "add", "--allow-missing", "\xC3\x89t\xC3\xA9", "/s", "/d"}, ""},
        {"SameNameUnicodeOtherCase", {"set", "add", "--allow-missing", "\xC3\xA9T\xC3\x89", "/s", "/d"},
         "You already have a protected set by that name. Please change it"},
        {"NameOf256Bytes", {"set", "add", "--allow-missing", std::string(256, 'n'), "/s", "/d"},
         "the name is longer than 255 bytes"},
        {"NameOf255Bytes", {"set", "add", "--allow-missing", std::string(255, 'n'), "/s", "/d"}, ""},
        {"MultibyteNameOver255", {"set", "add", "--allow-missing", std::string(254, 'm') + "\xC3\xA9", "/s", "/d"},
         "the name is longer than 255 bytes"},
        {"MultibyteNameOf255", {"set", "add", "--allow-missing", std::string(253, 'm') + "\xC3\xA9", "/s", "/d"}, ""},
        {"FolderTooLong", {"set", "add", "--allow-missing", "Long", "/" + std::string(254, 'f'), "/d"},
         "/" + std::string(254, 'f') + "/: this folder's path is too long for a protected set"},
        {"ModifyUnknown", {"set", "modify", "--allow-missing", "Nobody", "/s", "/d"},
         "no protected set is named Nobody"},
        {"RemoveUnknown", {"set", "remove", "Nobody"}, "no protected set is named Nobody"},
        {"BadFlag", {"option", "enabled", "maybe"}, "enabled takes yes or no, not maybe"},
        {"IntervalZero", {"option", "interval", "0"},
         "interval takes a whole number from 1 to 2147483647, not 0"},
        {"IntervalHuge", {"option", "interval", "99999999999"},
         "interval takes a whole number from 1 to 2147483647, not 99999999999"},
        {"BadUnit", {"option", "interval-unit", "days"},
         "interval-unit takes seconds, minutes or hours, not days"},
        {"Picture22", {"option", "background-image", "22"},
         "background-image takes a number from 1 to 21, not 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rejected command must leave the settings file byte for byte as it was.
        const std::string before = test::readFile(program + "/sorvel21.dat");
        // Name checks count bytes and compare case across UTF-8: 254 'm' plus the two-byte "é" is
        // 256 bytes and is refused, while 253 plus 2 is 255 and is accepted. "éTÉ" clashes with
        // "Été" even though the case differs.
        r = runCli(c.args, program);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sorvel-cli: " + c.message + "\n");
        EXPECT_TRUE(test::readFile(program + "/sorvel21.dat") == before);
    }
    // Modifying may take another set's name; the set keeps its place.
    r = runCli({"set", "modify", "--allow-missing", "photos", tmp / "pics", tmp / "b1", tmp / "b2", "--no-subfolders"},
               program);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 15), "Set 1: Photos\n ");
    Settings settings;
    SetTable table;
    // Reloads what the command saved. Modify replaced the source, both destinations and the
    // subfolder flag, and cleared the exclusions because none were given.
    SettingsFile(settings, table, program, nullptr).loadSettings();
    ASSERT_EQ(table.setCount(), 4);
    EXPECT_EQ(table.at(0).sourceFolder.view(), tmp / "pics/");
    EXPECT_EQ(table.at(0).destinationCount, 2);
    EXPECT_EQ(table.at(0).includeSubfolders, 0);
    EXPECT_EQ(table.at(0).exclusionCount, 0);
    // Removal also matches the name without regard to case.
    r = runCli({"set", "remove", "PHOTOS"}, program);
    EXPECT_EQ(r.status, 0);
    SettingsFile(settings, table, program, nullptr).loadSettings();
    EXPECT_EQ(table.setCount(), 3);
}

// Fills the table to MaxSets through the command itself, then checks the messages for one set too
// many and for thirty-three destinations on a modify.
TEST(CliSetTest, ThirtyThreeSetsAndOptions) {
    TempFolder tmp;
    for (int i = 0; i < MaxSets; ++i) {
        ASSERT_EQ(runCli({"set", "add", "--allow-missing", "S" + std::to_string(i), "/s", "/d"}, tmp.path()).status, 0);
    }
    CliResult r = runCli({"set", "add", "--allow-missing", "One more", "/s", "/d"}, tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sorvel-cli: You have reached the limit for protected sets\n");
    std::vector<std::string> many = {"set", "modify", "--allow-missing", "S0", "/s"};
    for (int i = 0; i < 33; ++i)
        many.push_back("/d" + std::to_string(i));
    r = runCli(many, tmp.path());
    EXPECT_EQ(r.err, "sorvel-cli: You have reached the limit for destinations\n");

    // Each option command saves its value and prints the full settings listing, so the last
    // command's output shows the values set by all the earlier ones.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"enabled", "no"}, {"interval", "5"}, {"interval-unit", "minutes"},
             {"max-entries", "200"}, {"background-image", "21"}, {"tray-icon", "yes"}}) {
        r = runCli({"option", name, value}, tmp.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_NE(r.out.find("Sorvel enabled: no\nProtect every: 5 minutes (300 seconds)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Log max entries: 200\nTray icon: yes\n"), std::string::npos);
    EXPECT_NE(r.out.find("Background image: 21\n"), std::string::npos);
    // An unknown option name is a usage error.
    EXPECT_EQ(runCli({"option", "colour", "red"}, tmp.path()).status, 2);
}

// Every form of help exits 0 and prints usage on standard output. "help" followed by an unknown
// command is status 2.
TEST(CliMannersTest, HelpAndVersionOnEveryCommand) {
    // The overview, and each command's own usage.
    const std::vector<std::pair<std::vector<std::string>, std::string>> helps = {
        {{"--help"}, "Usage: sorvel-cli COMMAND [OPTIONS]\n"},
        {{"-h"}, "Usage: sorvel-cli COMMAND [OPTIONS]\n"},
        {{"help"}, "Usage: sorvel-cli COMMAND [OPTIONS]\n"},
        {{"mirror", "--help"}, "Usage: sorvel-cli mirror [OPTIONS] SOURCE DESTINATION...\n"},
        {{"run", "-h"}, "Usage: sorvel-cli run [--no-wait]"},
        {{"help", "run"}, "Usage: sorvel-cli run [--no-wait]"},
        {{"sets", "--help"}, "Usage: sorvel-cli sets [--names]\n"},
        {{"set", "add", "--allow-missing", "--help"}, "Usage: sorvel-cli set add NAME SOURCE DESTINATION..."},
        {{"option", "-h"}, "Usage: sorvel-cli option NAME VALUE\n"},
        {{"status", "--help"}, "Usage: sorvel-cli status\n"},
        {{"versions", "--help"}, "Usage: sorvel-cli versions [SET] [--run STAMP]\n"},
        {{"restore", "--help"}, "Usage: sorvel-cli restore SET --run STAMP"},
    };
    for (const auto& [args, start] : helps) {
        CliResult r = runCli(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_TRUE(r.out.starts_with(start)) << testing::PrintToString(args) << r.out;
    }
    // Checks that the set help text is wrapped onto an indented continuation line.
    EXPECT_NE(runCli({"set", "--help"}).out.find("subfolders are\n                     included by default"),
              std::string::npos);
    EXPECT_EQ(runCli({"help", "frobnicate"}).status, 2);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"mirror", "--version"}, {"sets", "--version"}}) {
        CliResult r = runCli(args);
        EXPECT_EQ(r.status, 0);
        // The version line must be the whole output, after a command name as well.
        EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(sorvel-cli \d+\.\d+\.\d+\n)"))) << r.out;
    }
}

// Without --quiet, a one-line summary goes to standard error. Here sub/ is the 1 folder created,
// a.txt and b.txt are the 2 copies (5 + 3 = 8 bytes), and old.txt is the 1 deletion. The elapsed
// time always shows two decimals.
TEST(CliMannersTest, MirrorSaysWhatItDidUnlessQuiet) {
    TempFolder tmp;
    writeFile(tmp / "src/a.txt", "12345");
    writeFile(tmp / "src/sub/b.txt", "123");
    writeFile(tmp / "d/old.txt", "o");
    CliResult r = runCli({"mirror", "--delete-orphans", tmp / "src", tmp / "d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("sorvel-cli: 1 folder created, 2 files copied, 0 updated, 1 deleted, "
                          "0 kept, 0 errors; 8 bytes in \\d+\\.\\d\\d s\n")))
        << r.err;
    // --quiet silences the summary; this second run also has nothing left to change.
    r = runCli({"mirror", "--quiet", tmp / "src", tmp / "d"});
    EXPECT_EQ(r.err, "");
}

// A bare --exclude name such as "cache" is resolved against the source folder. Exclusions that
// resolve to no existing subfolder of the source only draw warnings, in the order given, even
// under --quiet, and the mirror still succeeds.
TEST(CliMannersTest, ExclusionsRelativeToTheSourceAndWarnings) {
    TempFolder tmp;
    writeFile(tmp / "src/keep/a.txt", "a");
    writeFile(tmp / "src/cache/b.txt", "b");
    writeFile(tmp / "src/logs/c.txt", "c");
    CliResult r = runCli({"mirror", "--quiet", "--exclude", "cache", "--exclude",
                          tmp / "src/logs/", "--exclude", "nothing-here", "--exclude",
                          tmp / "elsewhere", tmp / "src", tmp / "d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::namesIn(tmp / "d"), std::vector<std::string>{"keep"});
    EXPECT_EQ(r.err, "sorvel-cli: warning: --exclude " + tmp / "src/nothing-here/" +
                         " names no subfolder of " + tmp / "src" +
                         "\nsorvel-cli: warning: --exclude " + tmp / "elsewhere/" +
                         " names no subfolder of " + tmp / "src" + "\n");
}

// An empty program folder means no sets: "run" explains this on standard error, exits 0 and
// creates no log, and "sets" lists the defaults.
TEST(CliMannersTest, RunAndSetsSayWhenThereIsNothing) {
    TempFolder tmp;
    CliResult r = runCli({"run"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("No protected sets defined")) << r.err;
    EXPECT_FALSE(test::exists(tmp / "sorvel.log"));
    r = runCli({"sets"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Settings file: " + tmp / "sorvel21.dat" +
                         " (not there yet: these are the defaults)\n"),
              std::string::npos)
        << r.out;
    // With the unit in seconds, no seconds total is added in brackets.
    EXPECT_NE(r.out.find("Protect every: 30 seconds\n"), std::string::npos) << r.out;
}

// A folder holding the InstalledMarkerName file has its settings moved to $XDG_CONFIG_HOME/sorvel,
// created with mode 0700. Any other folder keeps its settings in place.
TEST(CliMannersTest, AnInstalledProgramFolderKeepsTheSettingsPerUser) {
    TempFolder tmp;
    const std::string installed = tmp / "prefix/lib/sorvel";
    writeFile(installed + "/" + InstalledMarkerName, "installed");
    test::makeFolders(tmp / "portable");
    ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    EXPECT_EQ(dataFolder(tmp / "portable"), tmp / "portable");
    EXPECT_EQ(dataFolder(installed), tmp / "config/sorvel");
    EXPECT_EQ(test::modeOf(tmp / "config/sorvel") & 0777, 0700u);
    ASSERT_EQ(runCli({"set", "add", "--allow-missing", "Docs", "/s", "/d"}, installed).status, 0);
    EXPECT_TRUE(test::exists(tmp / "config/sorvel/sorvel21.dat"));
    EXPECT_FALSE(test::exists(installed + "/sorvel21.dat"));
    CliResult r = runCli({"sets"}, installed);
    EXPECT_TRUE(r.out.starts_with("Settings folder: " + tmp / "config/sorvel\n")) << r.out;

    // The same as a normal user, whose own configuration folder it is.
    ::chmod(tmp.path().c_str(), 0755);
    test::makeFolders(tmp / "user-config");
    ::chown((tmp / "user-config").c_str(), 65534, 65534);
    ::setenv("XDG_CONFIG_HOME", (tmp / "user-config").c_str(), 1);
    // The child switches to user and group id 65534 and checks the same mapping from that user's
    // side. The chmod and chown above let that user reach tmp and write in user-config.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 3 means the switch was refused and turns the test into a skip. _exit leaves
        // the child without running atexit handlers or flushing stdio buffers copied from the
        // parent. mode % 01000 keeps the low nine permission bits, e.g. 040700 % 01000 == 0700.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(dataFolder(installed) == tmp / "user-config/sorvel" &&
                        test::modeOf(tmp / "user-config/sorvel") % 01000 == 0700
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::unsetenv("XDG_CONFIG_HOME");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The test process itself holds sorvel.lock, so a --no-wait run inside the same process gives up
// with status 3, names this process's id, and copies nothing.
TEST(CliMannersTest, RunWithNoWaitGivesUpAtOnceWhileAnotherRunWorks) {
    TempFolder tmp;
    test::writeFile(tmp / "src/a.txt", "a");
    ASSERT_EQ(runCli({"set", "add", "--allow-missing", "A", tmp / "src", tmp / "dst"}, tmp.path()).status, 0);
    {
        RunLock other(tmp / "sorvel.lock");
        ASSERT_TRUE(other.tryLock());
        CliResult r = runCli({"run", "--no-wait"}, tmp.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(texts(r.out),
                  std::vector<std::string>{
                      "Still waiting for another protection run of these sets (process " +
                      std::to_string(::getpid()) + ")"});
        EXPECT_FALSE(test::exists(tmp / "dst"));
    }
    // Once the RunLock has left scope, the same command proceeds. --wait is not a run option, so
    // it is a usage error.
    CliResult r = runCli({"run", "--no-wait"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(tmp / "dst/a.txt"), "a");
    EXPECT_EQ(runCli({"run", "--wait"}, tmp.path()).status, 2);
}

}  // namespace
}  // namespace sorvel

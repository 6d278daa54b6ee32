/*
 * Checks kept versions end to end. A run that deletes or replaces files at a destination first
 * moves the old copies into a kept run. The versions command lists kept runs and their files, and
 * restore copies them back. Options in sorvel.conf turn keeping off or fall back to defaults on
 * bad values. The fixture stores one set S and runs it once, so dst starts as a copy of src.
 * changeSource() then deletes one file and rewrites another, so the next run both deletes and
 * replaces. ConfigTest drives parseConfig and ConfigText directly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliRun.h"
#include "engine/KeptVersions.h"
#include "store/ConfigFile.h"
#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::TempFolder;
using test::writeFile;

using test::CliResult;

// Thin wrapper so the tests can name the command runner briefly.
CliResult cli(std::vector<std::string> args, const std::string& programFolder) {
    return test::runCommand(std::move(args), programFolder);
}

// The printed lines without their stamps.
std::vector<std::string> texts(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // Same stamp stripping as for log lines: any line over 17 characters loses its first 17.
    // Carriage returns are not removed here.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() > 17 ? line.substr(17) : line);
    return lines;
}

// A program folder with one set "S" mirroring src into dst, orphans removed.
class VersionsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolders(program);
        writeFile(src + "keep.txt", "keep");
        writeFile(src + "gone.txt", "old gone");
        writeFile(src + "docs/changed.txt", "old changed");
        Settings settings;
        SetTable table;
        SettingsFile file(settings, table, program, nullptr);
        file.loadSettings();
        // Keeping the log on disk makes runs write sorvel.log, which the dry-run test compares
        // before and after.
        settings.logKeepOnDisk = 1;
        ProtectedSet set;
        ASSERT_TRUE(set.name.assign("S"));
        ASSERT_TRUE(set.sourceFolder.assign(src));
        ASSERT_TRUE(set.addDestination(dst));
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        ASSERT_TRUE(table.append(set));
        ASSERT_TRUE(file.saveSettings());
        // The first run fills dst, so later runs have old copies to keep.
        ASSERT_EQ(cli({"run"}, program).status, 0);
    }
    void changeSource() {
        ::unlink((src + "gone.txt").c_str());
        writeFile(src + "docs/changed.txt", "new changed");
        // Two hours ahead keeps the rewritten file far outside the few seconds that count as the
        // same write time, so it is seen as changed.
        test::setWriteTime(src + "docs/changed.txt", std::time(nullptr) + 7200);
    }

    TempFolder tmp;
    std::string program = tmp / "program";
    std::string src = tmp / "src/";
    std::string dst = tmp / "dst";
};

TEST_F(VersionsCliTest, RunKeepsByDefaultAndRestoreGivesItBack) {
    changeSource();
    CliResult r = cli({"run"}, program);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<KeptRun> runs = listKeptRuns(dst);
    ASSERT_EQ(runs.size(), 1u);
    // One kept run results from a run that both deleted and replaced. The last printed line names
    // its folder and counts one of each.
    EXPECT_EQ(texts(r.out).back(), "Kept 1 deleted and 1 replaced files in " + runs[0].path);

    r = cli({"versions"}, program);
    EXPECT_EQ(r.status, 0);
    // 19 bytes is "old gone" (8) plus "old changed" (11), the two copies held in the kept run.
    EXPECT_EQ(r.out, "Set 1: S\n  Destination: " + dst + "\n    " + runs[0].stamp +
                         ": 2 files, 19 bytes\n");
    r = cli({"versions", "S", "--run", runs[0].stamp}, program);
    EXPECT_NE(r.out.find("      docs/changed.txt  11 bytes  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      gone.txt  8 bytes  "), std::string::npos) << r.out;
    EXPECT_EQ(cli({"versions", "T"}, program).status, 2);
    // An unknown set exits 2. A stamp with no kept run exits 1.
    EXPECT_EQ(cli({"versions", "S", "--run", "2000-01-01 000000"}, program).status, 1);

    // Everything back: the deleted file returns, the present one is kept.
    r = cli({"restore", "S", "--run", runs[0].stamp}, program);
    // Exit 1 because changed.txt still exists in the source and is not overwritten. The deleted
    // gone.txt does come back.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(src + "gone.txt"), "old gone");
    EXPECT_EQ(readFile(src + "docs/changed.txt"), "new changed");
    EXPECT_NE(r.out.find("Not restored, file exists: " + src + "docs/changed.txt\n"),
              std::string::npos);
    // One path, elsewhere.
    r = cli({"restore", "S", "--run", runs[0].stamp, "docs/changed.txt", "--to", tmp / "back"},
            program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(tmp / "back/docs/changed.txt"), "old changed");
    // restore without --run is refused with status 2.
    EXPECT_EQ(cli({"restore", "S"}, program).status, 2);
}

TEST_F(VersionsCliTest, DryRunPrintsTheRunsLinesAndChangesNothing) {
    changeSource();
    ASSERT_EQ(cli({"option", "file-detail", "yes"}, program).status, 0);
    const auto before = test::snapshot(dst);
    const std::string log = readFile(program + "/sorvel.log");
    // The preview must leave both the destination tree and the log file exactly as they were.
    CliResult preview = cli({"run", "--dry-run"}, program);
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(test::snapshot(dst), before);
    EXPECT_EQ(readFile(program + "/sorvel.log"), log);
    std::vector<std::string> lines = texts(preview.out);
    ASSERT_FALSE(lines.empty());
    // The preview starts with its own heading line. It is removed so the rest can be compared.
    EXPECT_EQ(lines.front(), "Preview: nothing is changed");
    lines.erase(lines.begin());
    CliResult real = cli({"run"}, program);
    // After the heading, the preview's lines equal what the real run then prints, so the preview
    // reports exactly what the run does.
    EXPECT_EQ(texts(real.out), lines);
}

TEST_F(VersionsCliTest, MirrorKeepsOnlyWhenAsked) {
    changeSource();
    const std::string other = tmp / "other";
    // The first mirror creates other as a copy of src, giving a place to add an orphan.
    ASSERT_EQ(cli({"mirror", "--quiet", "--delete-orphans", src, other}, program).status, 0);
    writeFile(other + "/orphan.txt", "orphan");
    // Without --keep-versions, the orphan is deleted outright and no .sorvel-versions folder
    // appears.
    ASSERT_EQ(cli({"mirror", "--quiet", "--delete-orphans", src, other}, program).status, 0);
    EXPECT_FALSE(exists(other + "/.sorvel-versions"));
    writeFile(other + "/orphan.txt", "orphan");
    // With --keep-versions 7, the orphan moves into a single kept run with its contents intact.
    CliResult r = cli({"mirror", "--quiet", "--delete-orphans", "--keep-versions", "7", src, other},
                      program);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(listKeptRuns(other).size(), 1u);
    EXPECT_EQ(readFile(listKeptRuns(other)[0].path + "/orphan.txt"), "orphan");
    // A value that is not a number is refused with status 2.
    EXPECT_EQ(cli({"mirror", "--keep-versions", "x", src, other}, program).status, 2);
}

TEST_F(VersionsCliTest, ConfigOptionsKeepOtherLinesAndBadValuesFallBack) {
    writeFile(program + "/sorvel.conf",
              "# my notes\nfuture-key = something\nkeep-versions-days = 3\n");
    // Setting an option rewrites only its own line, keeping comments and unknown keys in place.
    CliResult r = cli({"option", "keep-versions-days", "0"}, program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "keep-versions-days = 0\n");
    EXPECT_EQ(readFile(program + "/sorvel.conf"),
              "# my notes\nfuture-key = something\nkeep-versions-days = 0\n");
    // A negative size is refused with status 2.
    EXPECT_EQ(cli({"option", "keep-versions-max-mib", "-1"}, program).status, 2);
    // Off: the run deletes and replaces as it always did.
    changeSource();
    // With keep-versions-days at 0, keeping is off, so the run leaves no versions folder.
    ASSERT_EQ(cli({"run"}, program).status, 0);
    EXPECT_FALSE(exists(dst + "/.sorvel-versions"));
    // A bad value: the default (30 days), and a line naming the key.
    writeFile(program + "/sorvel.conf", "keep-versions-days = many\n");
    // gone.txt is written back and copied, then removed, so the quiet run below has a file to
    // delete.
    writeFile(src + "gone.txt", "again");
    ASSERT_EQ(cli({"run"}, program).status, 0);
    ::unlink((src + "gone.txt").c_str());
    r = cli({"run", "--quiet"}, program);
    // The unreadable value falls back to the default, so keeping stays on. The quiet run still
    // reports the bad key on stderr, and one kept run results.
    EXPECT_EQ(r.err, "sorvel-cli: Bad value for keep-versions-days in sorvel.conf, the default is "
                     "used\n");
    EXPECT_EQ(listKeptRuns(dst).size(), 1u);
}

// One parse case: the file text, the Config it should give, and the keys it should report as bad.
struct ConfigCase {
    const char* text;
    Config expected;
    std::vector<std::string> bad;
};

TEST(ConfigTest, ValuesDefaultsAndBadValues) {
    // Defaults are 30 days and 0 MiB. The last line for a key wins, as the 1-then-2 case shows. A
    // negative value, 36501, trailing text or an empty value marks a key bad and keeps its
    // default. Lines without '=' and unknown keys are skipped unreported, and '#' lines are
    // ignored.
    const std::vector<ConfigCase> cases = {
        {"", Config{}, {}},
        {"keep-versions-days=7\n", Config{7, 0}, {}},
        {"  keep-versions-days   =  0  \r\n# keep-versions-days = 9\n", Config{0, 0}, {}},
        {"keep-versions-days = 1\nkeep-versions-days = 2\n", Config{2, 0}, {}},
        {"keep-versions-max-mib = 512", Config{30, 512}, {}},
        {"keep-versions-days = -1\n", Config{}, {"keep-versions-days"}},
        {"keep-versions-days = 36501\n", Config{}, {"keep-versions-days"}},
        {"keep-versions-days = 5 days\n", Config{}, {"keep-versions-days"}},
        {"keep-versions-max-mib =\n", Config{}, {"keep-versions-max-mib"}},
        {"no equals sign here\nunknown = 1\n", Config{}, {}},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> bad;
        const Config config = parseConfig(ConfigText(c.text), &bad);
        EXPECT_EQ(config.keepVersionsDays, c.expected.keepVersionsDays);
        EXPECT_EQ(config.keepVersionsMaxMiB, c.expected.keepVersionsMaxMiB);
        EXPECT_EQ(bad, c.bad);
    }
    ConfigText text("# head\nkeep-versions-days = 1 # old\nother = x\n");
    text.set("keep-versions-days", "4");
    text.set("keep-versions-max-mib", "10");
    // set replaces an existing key's line, dropping its trailing comment, and appends a key that
    // is not yet present at the end.
    EXPECT_EQ(text.text(), "# head\nkeep-versions-days = 4\nother = x\nkeep-versions-max-mib = 10\n");
}

}  // namespace
}  // namespace sorvel

/*
 * Tests the activity log: the stamp on each line, with its 1023-byte cap, and escaping of control
 * characters. It also tests how error lines are recognised, and the in-memory list whose cap and
 * order come from Settings. The list tests pass a clock giving a default LocalTime, so stamps
 * don't vary. They show that settings changed after the log is made still apply to later lines.
 * Further tests cover the widest-line measure, which survives clear, and the file writer, which
 * replaces the log file in the given folder whole or leaves the old one.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "log/ActivityLog.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

// Builds a time with only month, day and clock set; the stamp prints no year.
LocalTime at(int month, int day, int hour, int minute, int second) {
    LocalTime t;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// A stamp is MM/DD HH:MM:SS followed by " - ", 17 bytes before the text, which TrimTest cuts off
// with substr(17).
TEST(LogLineTest, StampsAreMonthDayTimeWithLeadingZeros) {
    EXPECT_EQ(stampLine(at(12, 6, 7, 5, 9), "===========> Protecting NOW..."),
              "12/06 07:05:09 - ===========> Protecting NOW...");
    EXPECT_EQ(stampLine(at(1, 1, 0, 0, 0), "x"), "01/01 00:00:00 - x");
    EXPECT_EQ(startupLine(at(3, 14, 15, 9, 26)), "03/14 15:09:26 - ===========> Sorvel Started...");
    // A line never grows past 1023 bytes, nor splits a character.
    EXPECT_EQ(stampLine(at(1, 1, 0, 0, 0), std::string(2000, 'a')).size(), 1023u);
    // 17 stamp bytes and x make 18, and each é adds two: 18 + 2*502 = 1022. The next one would
    // reach 1024, past the cap, so the line stops at 1022 with its last character whole.
    std::string accents = "x";  // leaves an odd number of bytes for two-byte characters
    for (int i = 0; i < 600; ++i)
        accents += "\xc3\xa9";
    std::string line = stampLine(at(1, 1, 0, 0, 0), accents);
    EXPECT_EQ(line.size(), 1022u);
    EXPECT_EQ(line.back(), '\xa9');
}

// Reads an escaped log text back, as a user or a script would.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && std::isxdigit(text[i + 2]) &&
                   std::isxdigit(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(LogLineTest, ControlCharactersAreEscapedAndCanBeReadBack) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain /a/b c.txt", "plain /a/b c.txt"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0bell\x07" "del\x7f", 13), "nul\\x00bell\\x07del\\x7F"},
        {"C:\\dir\\file", "C:\\dir\\file"},          // a backslash before other text stays
        {"lit\\n and \\x41", "lit\\\\n and \\\\x41"},  // would read as escapes: doubled
        {"two\\\\", "two\\\\\\"},  // the last one has nothing after it
        {"back\\\\n", "back\\\\\\\\n"},
        {"slash then break\\\n", "slash then break\\\\\\n"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 untouched
    };
    // Each case is checked three ways: its escaped form, its round trip through unescape, and a
    // stamped line with no CR or LF, so one entry stays one line of the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(escapeLogText(c.text), c.shown);
        EXPECT_EQ(unescape(escapeLogText(c.text)), c.text);
        const std::string line = stampLine(at(1, 1, 0, 0, 0), c.text);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    }
}

// Lines naming an error after a colon, or starting with Error creating, count; Updated and
// synchronising headers don't.
TEST(LogLineTest, ErrorLinesAreRecognised) {
    EXPECT_TRUE(isErrorLine("Copy error: a-->b"));
    EXPECT_TRUE(isErrorLine("Update error: a-->b"));
    EXPECT_TRUE(isErrorLine("Error creating destination folder: /x"));
    EXPECT_TRUE(isErrorLine("Error creating file"));
    EXPECT_FALSE(isErrorLine("Updated: a-->b"));
    EXPECT_FALSE(isErrorLine("===========> Synchronizing: a and b"));
}

// One list scenario: the before lines go in under the first order and no cap, then the cap is set
// and the added lines go in.
struct TrimCase {
    const char* name;
    // Becomes logMaxEntries only after the before lines; 0 and -1 are tried below.
    int cap;
    bool mostRecentFirst;
    std::vector<std::string> before;  // lines already listed ("*" is the start-up line)
    std::vector<std::string> added;
    // The expected list from top to bottom, each line without its stamp and the start-up line as
    // *.
    std::vector<std::string> after;
    bool switchOrderFirst = false;  // turn mostRecentFirst on only after "before"
};

// Lets gtest show a failing case by its name rather than its bytes.
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, ListKeepsItsOrderAndCap) {
    const TrimCase& c = GetParam();
    Settings settings;
    // With switchOrderFirst, the before lines go in oldest first and the order flips only
    // afterwards.
    settings.logMostRecentFirst = c.switchOrderFirst ? 0 : c.mostRecentFirst;
    ActivityLog log(settings, [] { return LocalTime{}; });
    for (const std::string& text : c.before) {
        if (text == "*") {
            log.addStartupLine();
        } else {
            log.addLogLine(text);
        }
    }
    settings.logMaxEntries = c.cap;
    if (c.switchOrderFirst)
        settings.logMostRecentFirst = 1;
    for (const std::string& text : c.added)
        log.addLogLine(text);
    std::vector<std::string> texts;
    for (const std::string& line : log.lines()) {
        // Text starts at byte 17, after the stamp; the start-up line is shown as *.
        texts.push_back(line.find("Sorvel Started") != std::string::npos ? "*" : line.substr(17));
    }
    EXPECT_EQ(texts, c.after);
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(std::to_string(i));
    return lines;
}

// Worked cases: with cap 3 and the start-up line plus P, Q, R, oldest first drops the start-up
// line at the top. Newest first drops it at the bottom and gives R, Q, P. Flipping the order keeps
// P, Q and puts R on top. A list over its cap keeps its length, losing one old line per new one:
// 1000 stays 1000 under cap 10, and 1 stays 1 under -1. Cap 0 keeps an empty list empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(
        TrimCase{"OldestFirstDropsTheTop", 3, false, {"*"}, {"P", "Q", "R"}, {"P", "Q", "R"}},
        TrimCase{"NewestFirstDropsTheBottom", 3, true, {"*"}, {"P", "Q", "R"}, {"R", "Q", "P"}},
        TrimCase{
            "SwitchingOrderKeepsOldLines", 1000, true, {"P", "Q"}, {"R"}, {"R", "P", "Q"}, true},
        TrimCase{"LoweredCapDoesNotShrink",
                 10,
                 false,
                 numbered(1000),
                 {"new"},
                 [] {
                     auto v = numbered(1000);
                     v.erase(v.begin());
                     v.push_back("new");
                     return v;
                 }()},
        TrimCase{"ZeroCapKeepsEmptyListEmpty", 0, false, {}, {"A", "B"}, {}},
        TrimCase{"NegativeCapKeepsLength", -1, false, {"*"}, {"A"}, {"A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The measure gives 7 per byte. The start-up line is not measured, so widest stays 0. The 19-byte
// text with its 17-byte stamp gives (17+19)*7 = 252 and sets widened; the shorter line leaves it
// unchanged. clear empties the list but keeps 252.
TEST(ActivityLogTest, WidestLineGrowsAndSurvivesClear) {
    Settings settings;
    ActivityLog log(
        settings, [] { return LocalTime{}; },
        [](std::string_view line) { return static_cast<int>(line.size()) * 7; });
    log.addStartupLine();
    EXPECT_EQ(log.widestLine(), 0);  // the start-up line is not measured
    EXPECT_TRUE(log.addLogLine("a long line of text").widened);
    int widest = log.widestLine();
    EXPECT_EQ(widest, (17 + 19) * 7);
    EXPECT_FALSE(log.addLogLine("short").widened);
    log.clear();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(log.widestLine(), widest);
}

// The file sits directly in the folder given; each write replaces it whole with CR LF after every
// line. An empty list leaves an empty file, and no other name is left in the folder.
TEST(LogFileTest, WritesEveryLineWithCrLfAndReplacesTheOldFile) {
    TempFolder tmp;
    const std::string path = logFilePath(tmp.path());
    EXPECT_EQ(path, tmp / "sorvel.log");
    writeFile(path, std::string(5000, 'o'));
    EXPECT_EQ(writeLogFile(path, {"12/06 07:05:09 - one", "12/06 07:05:10 - two"}),
              LogFileResult::Written);
    EXPECT_EQ(readFile(path), "12/06 07:05:09 - one\r\n12/06 07:05:10 - two\r\n");
    EXPECT_EQ(writeLogFile(path, {}), LogFileResult::Written);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(test::namesIn(tmp.path()), std::vector<std::string>{"sorvel.log"});
}

// A missing folder gives CannotCreate. On a 64 KiB tmpfs, 400 lines of 1000 bytes can't fit, so
// the write gives WriteFailed and leaves the previous file as it was, with no other file beside
// it. Where no tmpfs can be mounted, the test is skipped.
TEST(LogFileTest, UncreatableFileAndFullDisk) {
    TempFolder tmp;
    EXPECT_EQ(writeLogFile(logFilePath(tmp / "missing"), {"x"}), LogFileResult::CannotCreate);

    test::ScopedTmpfs small(tmp / "mnt", "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    const std::string path = logFilePath(tmp / "mnt");
    writeFile(path, "previous run\r\n");
    std::vector<std::string> many(400, std::string(1000, 'l'));
    EXPECT_EQ(writeLogFile(path, many), LogFileResult::WriteFailed);
    EXPECT_EQ(readFile(path), "previous run\r\n");
    EXPECT_EQ(test::namesIn(tmp / "mnt"), std::vector<std::string>{"sorvel.log"});
}

}  // namespace
}  // namespace sorvel

/*
 * Checks how SettingsFile turns Settings and a SetTable into a settings file in the program folder
 * and back: the offsets of the 80-byte header and of each set record, byte-exact round trips,
 * conversion of the two older layouts, and bounds on damaged input. Image builds little-endian
 * file images by hand and intAt reads words back, so expectations are written as offsets into the
 * raw file. gtest builds a new fixture for each test, so each test gets its own TempFolder, and
 * file() ties a SettingsFile to the fixture's settings and table: loadSettings fills them and
 * saveSettings writes them. Other tests kill a saving child process, fill a small tmpfs, or put
 * fifos and links where the file should be.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include "platform/AutoStart.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// Reads a little-endian 32-bit word: the loop starts at the highest byte and shifts each lower one
// in, so bytes 01 00 00 00 give 1 and e8 03 00 00 give 1000. bytes.at throws when offset+3 is past
// the end, and gtest reports that as a test failure.
std::int32_t intAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    }
    return static_cast<std::int32_t>(v);
}

// Builds file images by hand, field by field.
struct Image {
    // The image so far; each builder appends to it and returns *this, so calls chain in file
    // order.
    std::string bytes;
    // Appends v low byte first to match intAt, so i32(-13) appends f3 ff ff ff.
    Image& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
        return *this;
    }
    Image& text(const std::string& t) {
        // Each text field is exactly TextLength bytes: shorter text is padded with NULs and longer
        // text is cut, which keeps every later offset fixed.
        std::string field = t;
        field.resize(TextLength, '\0');
        bytes += field;
        return *this;
    }
    Image& raw(std::size_t n, char c) {
        bytes.append(n, c);
        return *this;
    }
    // The eleven fields every layout starts with.
    Image& header56(std::int32_t interval, std::int32_t setCount) {
        return i32(0)
            .i32(interval)
            .i32(Minutes)
            .i32(1)
            .i32(1)
            .i32(50)
            .raw(16, '\x07')
            .i32(1)
            .i32(0)
            .i32(0)
            .i32(setCount);
    }
    // Appends a set record in the older layouts' form: name, source folder, one word (1 here), the
    // destination count and that many texts, then an exclusion count of 1 and that one exclusion.
    Image& shortRecord(const std::string& name, const std::vector<std::string>& destinations) {
        text(name)
            .text("/src/" + name + "/")
            .i32(1)
            .i32(static_cast<std::int32_t>(destinations.size()));
        for (const auto& d : destinations)
            text(d);
        return i32(1).text("/src/" + name + "/skip/");
    }
};

class SettingsFileTest : public ::testing::Test {
protected:
    // Each call makes a new SettingsFile over the same settings, table and folder, so a second one
    // sees what the first wrote.
    SettingsFile file() { return SettingsFile(settings, table, tmp.path(), nullptr); }
    std::string current() const { return readFile(tmp / CurrentSettingsName); }

    TempFolder tmp;
    Settings settings;
    SetTable table;
};

TEST_F(SettingsFileTest, DefaultsSaveAsThe80ByteHeader) {
    SettingsFile f = file();
    EXPECT_FALSE(f.saveSettings());  // nothing is written before loading
    EXPECT_FALSE(exists(tmp / CurrentSettingsName));
    // With no file present, loading reports NoFile. Only after a load does saveSettings write
    // anything.
    EXPECT_EQ(f.loadSettings(), SettingsFile::LoadResult::NoFile);
    ASSERT_TRUE(f.saveSettings());
    const std::string bytes = current();
    ASSERT_EQ(bytes.size(), 80u);
    // Offsets 0 to 20 hold 1, the interval value 30, three zero words, and the default log limit
    // 1000 at offset 20. After that come a zero 16-byte block at 24 and zero words from 40 to 76.
    const std::int32_t expected[] = {1, 30, 0, 0, 0, 1000};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(intAt(bytes, 4 * static_cast<std::size_t>(i)), expected[i]);
    EXPECT_EQ(bytes.substr(24, 16), std::string(16, '\0'));
    for (std::size_t offset = 40; offset < 80; offset += 4)
        EXPECT_EQ(intAt(bytes, offset), 0);
}

TEST_F(SettingsFileTest, RecordWithTwoDestinationsIs1120Bytes) {
    SettingsFile f = file();
    f.loadSettings();
    ProtectedSet set;
    ASSERT_TRUE(set.name.assign("Docs"));
    ASSERT_TRUE(set.sourceFolder.assign("/home/a/Docs/"));
    set.includeSubfolders = 1;
    ASSERT_TRUE(set.addDestination("/mnt/one/"));
    ASSERT_TRUE(set.addDestination("/mnt/two/"));
    ASSERT_TRUE(table.append(set));
    ASSERT_TRUE(f.saveSettings());
    const std::string bytes = current();
    // One record is 608 fixed bytes plus 256 for each destination and exclusion: 608 + 2 × 256 =
    // 1120, after the 80-byte header.
    ASSERT_EQ(bytes.size(), 80u + 1120u);
    // Offset 52 is the set count.
    EXPECT_EQ(intAt(bytes, 52), 1);
    // The record starts at 80. The name is at 80, the source folder at 336, includeSubfolders at
    // 592 and another word at 596. Then come 80 more bytes, the destination count at 680,
    // destinations at 684 and 940, and the exclusion count at 1196 as the record's last word.
    EXPECT_EQ(std::string(bytes.c_str() + 80), "Docs");
    EXPECT_EQ(std::string(bytes.c_str() + 336), "/home/a/Docs/");
    EXPECT_EQ(intAt(bytes, 592), 1);
    EXPECT_EQ(intAt(bytes, 596), 0);
    EXPECT_EQ(intAt(bytes, 680), 2);
    EXPECT_EQ(std::string(bytes.c_str() + 684), "/mnt/one/");
    EXPECT_EQ(std::string(bytes.c_str() + 940), "/mnt/two/");
    EXPECT_EQ(intAt(bytes, 1196), 0);
}

TEST_F(SettingsFileTest, LoadAndSaveGiveBackTheSameBytes) {
    Image image;
    // A current-layout file with unusual bytes everywhere: a nonzero first word, a 0x5a block,
    // names with bytes after their NUL, and 80 filler bytes in each record.
    image.i32(0)
        .i32(7)
        .i32(Hours)
        .i32(1)
        .i32(1)
        .i32(250)
        .raw(16, '\x5a')
        .i32(1)
        .i32(1)
        .i32(0)
        .i32(2);
    image.i32(1).i32(20).i32(1).i32(11).i32(12).i32(-13);  // the last reserved word wins
    for (int s = 0; s < 2; ++s) {
        std::string name = "Set" + std::to_string(s);
        // The name ends at its NUL, so view gives "Set1", but the bytes after it are kept and
        // saved unchanged.
        name.push_back('\0');
        name += "bytes after the end stay";
        // Each set has includeSubfolders 1, then the word s, 80 bytes of 'a' or 'b', one
        // destination and two exclusions.
        image.text(name).text("/src/").i32(1).i32(s).raw(80, static_cast<char>('a' + s));
        image.i32(1).text("/dst/").i32(2).text("/src/x/").text("/src/y/");
    }
    writeFile(tmp / CurrentSettingsName, image.bytes);
    SettingsFile f = file();
    ASSERT_EQ(f.loadSettings(), SettingsFile::LoadResult::Loaded);
    // 7 in the Hours unit is 7 × 3600 = 25200 seconds.
    EXPECT_EQ(settings.intervalSeconds(), 7 * 3600);
    EXPECT_EQ(settings.reservedWord, -13);
    EXPECT_EQ(table.setCount(), 2);
    EXPECT_EQ(table.at(1).name.view(), "Set1");
    ASSERT_TRUE(f.saveSettings());
    std::string expected = image.bytes;
    // The save matches the loaded image byte for byte, except that offsets 68 and 72 now hold the
    // word from 76 (-13), because only that reserved word is kept.
    for (std::size_t offset : {68u, 72u})
        expected.replace(offset, 4, expected.substr(76, 4));
    EXPECT_EQ(current(), expected);
}

TEST_F(SettingsFileTest, OldestLayoutAloneIsConvertedAndDeleted) {
    Image old;
    // Two oldest-layout sets: A with two destinations and B with one, each followed by one
    // exclusion.
    old.header56(5, 2).shortRecord("A", {"/d1/", "/d2/"}).shortRecord("B", {"/d3/"});
    writeFile(tmp / OldestSettingsName, old.bytes);
    SettingsFile f = file();
    EXPECT_EQ(f.loadSettings(), SettingsFile::LoadResult::Loaded);
    // A successful conversion removes the old file.
    EXPECT_FALSE(exists(tmp / OldestSettingsName));
    EXPECT_EQ(settings.intervalValue.get(), 5);
    // 50 is the word header56 puts at offset 20.
    EXPECT_EQ(settings.logMaxEntries.get(), 50);
    EXPECT_EQ(settings.backgroundImage.get(), 0);
    EXPECT_EQ(settings.logMostRecentFirst.get(), 0);
    EXPECT_EQ(settings.blackFields.get(), 0);
    ASSERT_EQ(table.setCount(), 2);
    EXPECT_EQ(table.at(0).destinationCount, 2);
    EXPECT_EQ(table.at(0).destinations[1].view(), "/d2/");
    // The single text after an old record's destinations becomes exclusion 0.
    EXPECT_EQ(table.at(1).exclusions[0].view(), "/src/B/skip/");
    EXPECT_EQ(table.at(0).deleteOrphans, 0);

    // The converted file holds the same, in the current layout.
    Settings again;
    SetTable againTable;
    SettingsFile reread(again, againTable, tmp.path(), nullptr);
    // Loading the converted file again gives the same encoding, so the conversion lost and
    // reordered nothing.
    reread.loadSettings();
    EXPECT_EQ(encodeSettings(again, againTable), encodeSettings(settings, table));
    // 80 header bytes, plus 608 + 3 × 256 = 1376 for A (two destinations, one exclusion), plus 608
    // + 2 × 256 = 1120 for B: 2576 in all.
    EXPECT_EQ(current().size(), 80u + (608 + 3 * 256) + (608 + 2 * 256));
}

TEST_F(SettingsFileTest, BothOlderLayoutsNewerWinsAndCurrentIsOverwritten) {
    Image oldest, older;
    oldest.header56(5, 1).shortRecord("A", {"/d1/"});
    // The older layout is header56 plus three words and 12 zero bytes, 80 bytes before its
    // records. Its second extra word, 4, becomes backgroundImage.
    older.header56(9, 2).i32(1).i32(4).i32(1).raw(12, '\0');
    older.shortRecord("X", {"/x/"}).shortRecord("Y", {"/y/"});
    writeFile(tmp / OldestSettingsName, oldest.bytes);
    writeFile(tmp / OlderSettingsName, older.bytes);
    // A current file of 80 0x01 bytes is present as well, yet the older files are still read, and
    // this file is overwritten.
    writeFile(tmp / CurrentSettingsName, std::string(80, '\x01'));
    SettingsFile f = file();
    f.loadSettings();
    EXPECT_FALSE(exists(tmp / OldestSettingsName));
    EXPECT_FALSE(exists(tmp / OlderSettingsName));
    // Interval 9 and sets X and Y come from the older file, not from the oldest one (5, A).
    EXPECT_EQ(settings.intervalValue.get(), 9);
    EXPECT_EQ(settings.backgroundImage.get(), 4);
    ASSERT_EQ(table.setCount(), 2);
    EXPECT_EQ(table.at(0).name.view(), "X");
    EXPECT_EQ(table.at(1).name.view(), "Y");
    EXPECT_EQ(current(), encodeSettings(settings, table));
}

TEST_F(SettingsFileTest, OldFileThatCannotBeDeletedIsNotConvertedAgain) {
    Image old;
    old.header56(5, 0);
    writeFile(tmp / OldestSettingsName, old.bytes);
    // An immutable file cannot be deleted, so the conversion has to leave it in place.
    test::ScopedImmutable locked(tmp / OldestSettingsName);
    if (!locked.applied())
        GTEST_SKIP() << "cannot make a file immutable here (needs root on ext4)";
    SettingsFile f = file();
    f.loadSettings();
    EXPECT_EQ(settings.intervalValue.get(), 5);
    settings.intervalValue = 42;  // a newer change, saved
    ASSERT_TRUE(f.saveSettings());

    Settings next;
    SetTable nextTable;
    // A later start reads 42 from the current file. Converting the old file again would bring back
    // 5 and lose the change. The undeletable file is still there.
    SettingsFile(next, nextTable, tmp.path(), nullptr).loadSettings();
    EXPECT_EQ(next.intervalValue.get(), 42);
    EXPECT_TRUE(exists(tmp / OldestSettingsName));
}

TEST_F(SettingsFileTest, ShortAndDamagedFilesStayWithinBounds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t setCount;
        std::int32_t interval;
    };
    // Each image damages one thing: a 10-byte header, a set count above the records present, a
    // count far too large or negative, a record cut short, or a destination count of 1000.
    Image shortHeader, missingRecord, hugeCount, hugeList, negativeCount, maxCount, cutRecord;
    // Only 10 bytes: the interval 77 is read, and the word cut off at offset 8 leaves the
    // remaining fields at their defaults.
    shortHeader.i32(0).i32(77).raw(2, '\x01');
    // header56 plus 24 zero bytes makes the 80-byte current header.
    missingRecord.header56(3, 2).raw(24, '\0');
    missingRecord.text("Only").text("/src/").i32(1).i32(0).raw(80, '\0').i32(0).i32(0);
    hugeCount.header56(3, 100000).raw(24, '\0');
    hugeList.header56(3, 2).raw(24, '\0');
    hugeList.text("Good").text("/s/").i32(1).i32(0).raw(80, '\0').i32(0).i32(0);
    // The second record claims 1000 destinations but has one, so only "Good" loads.
    hugeList.text("Bad").text("/s/").i32(1).i32(0).raw(80, '\0').i32(1000).text("/d/");
    negativeCount.header56(3, -4).raw(24, '\0');
    maxCount.header56(3, 2147483647).raw(24, '\0');
    maxCount.text("Only").text("/src/").i32(1).i32(0).raw(80, '\0').i32(0).i32(0);
    cutRecord.header56(3, 2).raw(24, '\0');
    cutRecord.text("Whole").text("/src/").i32(1).i32(0).raw(80, '\0').i32(0).i32(0);
    // The second record claims one destination but holds only 100 of its 256 bytes, so it is
    // dropped.
    cutRecord.text("Cut").text("/src/").i32(1).i32(0).raw(80, '\0').i32(1).raw(100, 'd');
    // Expected set count and interval for each case. A count of 2147483647 with one record still
    // loads that one record, and an empty file keeps the default interval 30.
    const Case cases[] = {
        {"ShortHeader", shortHeader.bytes, 0, 77},
        {"MissingRecord", missingRecord.bytes, 1, 3},
        {"HugeSetCountNoRecords", hugeCount.bytes, 0, 3},
        {"LargestCountOneRecord", maxCount.bytes, 1, 3},
        {"CutRecord", cutRecord.bytes, 1, 3},
        {"HugeDestinationCount", hugeList.bytes, 1, 3},
        {"NegativeSetCount", negativeCount.bytes, 0, 3},
        {"Empty", "", 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        SetTable t;
        writeFile(tmp / CurrentSettingsName, c.bytes);
        SettingsFile(s, t, tmp.path(), nullptr).loadSettings();
        EXPECT_EQ(t.setCount(), c.setCount);
        EXPECT_EQ(s.intervalValue.get(), c.interval);
        // logMaxEntries is the word at offset 20, so any file of at least 24 bytes supplies 50.
        // Shorter ones, including the empty file, keep the default 1000.
        EXPECT_EQ(s.logMaxEntries.get(), c.bytes.size() >= 24 ? 50 : 1000);
        for (int i = 0; i < t.setCount(); ++i) {
            EXPECT_FALSE(t.at(i).name.empty());  // never a blank set
            EXPECT_GE(t.at(i).destinationCount, 0);
            EXPECT_LE(t.at(i).destinationCount, MaxDestinations);
        }
    }
    // A text without a terminator ends at 255 characters, and its 256th byte
    // is carried through to the next save like every other byte.
    Image unterminated;
    // One set whose name field is 256 'n' bytes with no NUL.
    unterminated.header56(3, 1)
        .raw(24, '\0')
        .raw(TextLength, 'n')
        .text("/s/")
        .i32(0)
        .i32(0)
        .raw(80, '\0')
        .i32(0)
        .i32(0);
    writeFile(tmp / CurrentSettingsName, unterminated.bytes);
    SettingsFile f = file();
    f.loadSettings();
    EXPECT_EQ(table.at(0).name.view(), std::string(255, 'n'));
    ASSERT_TRUE(f.saveSettings());
    EXPECT_EQ(current(), unterminated.bytes);
}

TEST_F(SettingsFileTest, UnreadableFileIsReportedAndDefaultsKept) {
    test::makeFolders(tmp / CurrentSettingsName);  // a folder where the file should be
    SettingsFile f = file();
    // A folder at the file's path cannot be read as a file, so the result is Unreadable and the
    // interval keeps its default 30.
    EXPECT_EQ(f.loadSettings(), SettingsFile::LoadResult::Unreadable);
    EXPECT_EQ(settings.intervalValue.get(), 30);
}

TEST_F(SettingsFileTest, ProgramFolderWithoutSeparatorUsesTheBareName) {
    SettingsFile f(settings, table, "", nullptr);
    // An empty program folder still gets a "/" before the file name.
    EXPECT_EQ(f.pathOf(CurrentSettingsName), "/sorvel21.dat");
}

// A save killed at any moment leaves the old or the new file whole.
TEST_F(SettingsFileTest, SaveKilledAtAnyPointLeavesAWholeFile) {
    SettingsFile f = file();
    f.loadSettings();
    ProtectedSet big;
    ASSERT_TRUE(big.name.assign("big"));
    // Eight sets with MaxDestinations destinations each make a large file, so a kill is likely to
    // land in the middle of a write.
    for (int i = 0; i < MaxDestinations; ++i)
        ASSERT_TRUE(big.addDestination("/d" + std::to_string(i)));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(table.append(big));
    settings.intervalValue = 1;
    // These are the only two images a save can produce here; they differ only in the interval, 1
    // or 2.
    const std::string first = encodeSettings(settings, table);
    settings.intervalValue = 2;
    const std::string second = encodeSettings(settings, table);
    // The parent's save puts the second image (interval 2) on disk before any child runs.
    ASSERT_TRUE(f.saveSettings());
    // The fixed seed makes the kill delays of 100 to 3000 microseconds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 25; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves forever, switching the interval between 1 and 2, until SIGKILL stops it
        // at some random point. It never returns into the test.
        if (child == 0) {
            for (int i = 0;; ++i) {
                settings.intervalValue = 1 + i % 2;
                (void)f.saveSettings();
            }
        }
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(100, 3000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Wherever the kill landed, the file must equal one of the two whole images.
        const std::string now = current();
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size();
    }
}

TEST_F(SettingsFileTest, FullDiskKeepsTheOldFile) {
    // A 64 KiB tmpfs. Where it cannot be mounted, the test is skipped with the reason.
    test::ScopedTmpfs small(tmp / "program", "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    SettingsFile f(settings, table, tmp / "program", nullptr);
    f.loadSettings();
    // The 80-byte default file fits; it is the file that must survive.
    ASSERT_TRUE(f.saveSettings());
    const std::string before = readFile(tmp / "program/sorvel21.dat");
    ProtectedSet big;
    ASSERT_TRUE(big.name.assign("big"));
    for (int i = 0; i < MaxDestinations; ++i)
        ASSERT_TRUE(big.addDestination("/d" + std::to_string(i)));
    // MaxSets sets of MaxDestinations destinations need far more than 64 KiB, so this save must
    // fail.
    for (int i = 0; i < MaxSets; ++i)
        ASSERT_TRUE(table.append(big));
    EXPECT_FALSE(f.saveSettings());
    EXPECT_EQ(readFile(tmp / "program/sorvel21.dat"), before);
    // Only the settings file remains in the folder, so the failed save left no partial file
    // behind.
    EXPECT_EQ(test::namesIn(tmp / "program"), std::vector<std::string>{"sorvel21.dat"});
}

TEST_F(SettingsFileTest, ConversionOnAFullDiskKeepsTheOlderFileForTheNextStart) {
    test::ScopedTmpfs small(tmp / "program", "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    const std::string folder = tmp / "program";
    Image old;
    // Three older-layout sets: A with two destinations, B and C with one each.
    old.header56(7, 3).shortRecord("A", {"/a1/", "/a2/"}).shortRecord("B", {"/b/"});
    old.shortRecord("C", {"/c/"});
    writeFile(folder + "/" + OlderSettingsName, old.bytes);
    {
        // Fill the disk, so that the converted file cannot be written.
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes up to 64 blocks of 4096 bytes (256 KiB) and stops once a write fails, which on a
        // 64 KiB tmpfs means the disk is full.
        for (int i = 0; i < 64 && filler; ++i)
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    Settings s;
    SetTable t;
    SettingsFile(s, t, folder, nullptr).loadSettings();
    EXPECT_EQ(t.setCount(), 3);  // this start still has the settings
    // The older file is kept byte for byte and no current file is made, so the next start can try
    // again.
    EXPECT_EQ(readFile(folder + "/" + OlderSettingsName), old.bytes);
    EXPECT_FALSE(exists(folder + "/" + CurrentSettingsName));

    // With room again, the next start converts it.
    ASSERT_EQ(::unlink((folder + "/filler").c_str()), 0);
    Settings next;
    SetTable nextTable;
    SettingsFile(next, nextTable, folder, nullptr).loadSettings();
    EXPECT_FALSE(exists(folder + "/" + OlderSettingsName));
    EXPECT_EQ(nextTable.setCount(), 3);
    EXPECT_EQ(next.intervalValue.get(), 7);
    EXPECT_EQ(readFile(folder + "/" + CurrentSettingsName), encodeSettings(next, nextTable));
}

TEST_F(SettingsFileTest, SettingsFileThatIsNotARegularFileIsUnreadableAndNeverWaitedFor) {
    struct Case {
        const char* name;
        // Each case puts something other than a regular file at the settings path: a fifo, whose
        // open waits for a writer; a link to /dev/zero, which never reaches an end; or a link to a
        // fifo elsewhere.
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"LinkToDevZero",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
        {"LinkToAFifo",
         [this](const std::string& path) {
             ASSERT_EQ(::mkfifo((tmp / "elsewhere").c_str(), 0600), 0);
             ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), path.c_str()), 0);
         }},
    };
    const std::string path = tmp / CurrentSettingsName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::unlink((tmp / "elsewhere").c_str());
        // The unlinks above clear the previous case's leftovers; their errors are ignored because
        // the files may not exist.
        c.make(path);
        Settings s;
        SetTable t;
        // The load runs on its own thread, so a load stuck on a fifo shows up as a timeout instead
        // of hanging the test.
        auto loading = std::async(std::launch::async, [&] {
            return SettingsFile(s, t, tmp.path(), nullptr).loadSettings();
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "loading waits on the settings file";
            // Let a reader stuck on a fifo go, so that the test can end.
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening the fifo for writing without blocking releases a reader stuck in open, and
            // closing it gives that reader end of file.
            if (fd >= 0)
                ::close(fd);
        }
        // Every case must be reported as Unreadable, with the defaults untouched and no sets.
        EXPECT_EQ(loading.get(), SettingsFile::LoadResult::Unreadable);
        EXPECT_EQ(s.intervalValue.get(), 30);
        EXPECT_EQ(t.setCount(), 0);
    }
    // A link to a regular file is read as that file.
    ::unlink(path.c_str());
    Image real;
    real.header56(12, 0).raw(24, '\0');
    writeFile(tmp / "real.dat", real.bytes);
    // A link to a regular file is followed, so interval 12 loads from real.dat.
    ASSERT_EQ(::symlink((tmp / "real.dat").c_str(), path.c_str()), 0);
    SettingsFile f = file();
    EXPECT_EQ(f.loadSettings(), SettingsFile::LoadResult::Loaded);
    EXPECT_EQ(settings.intervalValue.get(), 12);
}

}  // namespace
}  // namespace sorvel

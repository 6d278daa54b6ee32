/*
 * Checks the in-memory store: intervalSeconds with its 32-bit wrap, the 255-character limit of
 * Text, and how SetTable appends, removes, replaces and copies sets. One test copies sets on one
 * thread while another thread changes the table. makeSet builds sets with predictable names and
 * paths for these checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "store/SetTable.h"
#include "store/Settings.h"

namespace sorvel {
namespace {

TEST(SettingsTest, IntervalSecondsWrapsLikeThirtyTwoBitArithmetic) {
    // Minutes multiply by 60 and Hours by 3600, wrapping at 32 bits. 596524 × 3600 = 2147486400 is
    // past INT_MAX and wraps to −2147480896. INT_MIN × 3600 = −2^35 × 225 is a multiple of 2^32,
    // so it gives 0.
    struct Case {
        std::int32_t value, unit, seconds;
    } cases[] = {
        {30, Seconds, 30},
        {30, Minutes, 1800},
        {30, Hours, 108000},
        {-5, Minutes, -300},
        {0, Hours, 0},
        {596524, Hours, static_cast<std::int32_t>(596524u * 3600u)},  // wraps negative
        {INT_MAX, Minutes, static_cast<std::int32_t>(static_cast<std::uint32_t>(INT_MAX) * 60u)},
        {INT_MIN, Hours, 0},
        {45, 7, 45},  // a unit only a damaged file gives counts as seconds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intervalSeconds(c.value, c.unit), c.seconds) << c.value << " " << c.unit;
    }
    Settings settings;
    // A default Settings means 30 seconds.
    EXPECT_EQ(settings.intervalSeconds(), 30);
    settings.intervalUnit = Minutes;
    EXPECT_EQ(settings.intervalSeconds(), 1800);
}

TEST(TextTest, HoldsAtMost255Characters) {
    Text text;
    EXPECT_TRUE(text.assign(std::string(255, 'a')));
    EXPECT_EQ(text.view().size(), 255u);
    // A failed assign leaves the old value. 256 characters are one too many, and a string with an
    // embedded NUL is refused as well.
    EXPECT_FALSE(text.assign(std::string(256, 'b')));
    EXPECT_EQ(text.view(), std::string(255, 'a'));
    EXPECT_FALSE(text.assign(std::string("a\0b", 3)));

    char unterminated[TextLength];
    std::fill(std::begin(unterminated), std::end(unterminated), 'z');
    // fromBytes over TextLength bytes with no NUL stops at 255 characters.
    text.fromBytes(unterminated, sizeof unterminated);
    EXPECT_EQ(text.view(), std::string(255, 'z'));
}

// ASSERT_* cannot be used in a function that returns a value, so failures here are recorded with
// EXPECT_TRUE and the set is still returned.
ProtectedSet makeSet(const std::string& name, int destinations, int exclusions) {
    ProtectedSet set;
    EXPECT_TRUE(set.name.assign(name));
    EXPECT_TRUE(set.sourceFolder.assign("/src/" + name + "/"));
    set.includeSubfolders = 1;
    for (int i = 0; i < destinations; ++i) {
        EXPECT_TRUE(set.addDestination("/dst/" + name + "/" + std::to_string(i) + "/"));
    }
    for (int i = 0; i < exclusions; ++i) {
        EXPECT_TRUE(set.addExclusion("/src/" + name + "/x" + std::to_string(i) + "/"));
    }
    return set;
}

TEST(SetTableTest, RemovingTheFirstOfThreeMovesTheOthersDown) {
    SetTable table;
    ASSERT_TRUE(table.append(makeSet("A", 1, 0)));
    ASSERT_TRUE(table.append(makeSet("B", 3, 2)));
    ASSERT_TRUE(table.append(makeSet("C", 2, 1)));
    // Removing index 0 moves B and C down with all their destinations and exclusions.
    ASSERT_TRUE(table.remove(0));
    EXPECT_EQ(table.setCount(), 2);
    EXPECT_EQ(table.at(0).name.view(), "B");
    EXPECT_EQ(table.at(0).destinationCount, 3);
    EXPECT_EQ(table.at(0).destinations[2].view(), "/dst/B/2/");
    EXPECT_EQ(table.at(0).exclusions[1].view(), "/src/B/x1/");
    EXPECT_EQ(table.at(1).name.view(), "C");
    EXPECT_EQ(table.at(1).exclusionCount, 1);
    ProtectedSet copy;
    // Index 2 is now past the end and -1 is never valid, so these calls return false.
    EXPECT_FALSE(table.copySet(2, copy));
    EXPECT_FALSE(table.remove(2));
    EXPECT_FALSE(table.remove(-1));
}

TEST(SetTableTest, AppendStopsAt32AndReplaceKeepsReservedBytes) {
    SetTable table;
    for (int i = 0; i < MaxSets; ++i)
        ASSERT_TRUE(table.append(makeSet("S" + std::to_string(i), 1, 0)));
    // The table holds at most MaxSets sets; the extra append fails and the count stays the same.
    EXPECT_FALSE(table.append(makeSet("one too many", 1, 0)));
    EXPECT_EQ(table.setCount(), MaxSets);

    ProtectedSet loaded = makeSet("R", 1, 0);
    loaded.reserved[3] = 0x5a;
    SetTable other;
    ASSERT_TRUE(other.append(loaded));
    // replace takes the new set's name and destinations but keeps the reserved bytes of the set it
    // replaces, so 0x5a is still there.
    ASSERT_TRUE(other.replace(0, makeSet("New", 2, 0)));
    EXPECT_EQ(other.at(0).name.view(), "New");
    EXPECT_EQ(other.at(0).destinationCount, 2);
    EXPECT_EQ(other.at(0).reserved[3], 0x5a);
    // Index 1 does not exist yet, so replace cannot be used to add a set.
    EXPECT_FALSE(other.replace(1, loaded));
}

// A run copies sets while the window thread replaces and removes them: every
// copy is a whole record, either the old one or the new one.
TEST(SetTableTest, RunReadsWholeRecordsWhileSetsChange) {
    SetTable table;
    // Every text in a uniform set is made of one character, so a copy that mixes two writes shows
    // a source folder or last destination that differs from its name's character.
    auto uniform = [](char c) {
        ProtectedSet set;
        EXPECT_TRUE(set.name.assign(std::string(1, c)));
        EXPECT_TRUE(set.sourceFolder.assign(std::string(200, c)));
        for (int i = 0; i < MaxDestinations; ++i)
            EXPECT_TRUE(set.addDestination(std::string(200, c)));
        return set;
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(table.append(uniform('a')));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        ProtectedSet copy;
        while (!done.load()) {
            for (int i = 0; i < table.setCount(); ++i) {
                // Between the loop test and the copy the set count can change; a failed copy is
                // skipped.
                if (!table.copySet(i, copy))
                    continue;
                char c = copy.name.view()[0];
                if (copy.sourceFolder.view() != std::string(200, c) ||
                    copy.destinations[31].view() != std::string(200, c)) {
                    ++torn;
                }
            }
        }
    });
    // 300 rounds replace sets with letters cycling from a to z. Every tenth round also removes set
    // 0 and appends a 'z' set, so the count returns to four.
    for (int round = 0; round < 300; ++round) {
        table.replace(round % 4, uniform(static_cast<char>('a' + round % 26)));
        if (round % 10 == 9) {
            table.remove(0);
            table.append(uniform('z'));
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace sorvel

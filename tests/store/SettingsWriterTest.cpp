/*
 * Checks two store helpers: parseLeadingNumber, which reads the number at the start of typed text,
 * and SettingsWriter, which writes submitted file images in the background. The writer tests slow
 * each write with setBeforeWrite, so submissions pile up and flush has something to wait for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/NumberText.h"
#include "store/SettingsWriter.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

TEST(NumberTextTest, LeadingNumberAsTyped) {
    struct Case {
        const char* text;
        bool number;
        std::int32_t value;
    } cases[] = {
        {"2", true, 2},
        {"25", true, 25},
        {"", false, 77},
        {"abc", false, 77},
        {"12abc", true, 12},
        {"-5", true, -5},
        {"  +42 ", true, 42},
        {"\t7", true, 7},
        {"- 5", false, 77},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"-2147483649", true, -2147483647 - 1},
        {"12345678901234567890", true, 2147483647},
        {"-99999999999999999999999", true, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t value = 77;
        EXPECT_EQ(parseLeadingNumber(c.text, value), c.number);
        EXPECT_EQ(value, c.value);
    }
}

TEST(SettingsWriterTest, ABurstEndsWithTheLastImageOnDisk) {
    test::TempFolder tmp;
    const std::string path = tmp / "sorvel21.dat";
    std::atomic<int> writes{0};
    {
        SettingsWriter writer;
        writer.setBeforeWrite([&] {
            ++writes;
            // Each write waits 20 ms, so the 50 submits queue up while an earlier write is still
            // running.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        for (int i = 0; i < 50; ++i)
            writer.submit(path, "image " + std::to_string(i));
        ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
        EXPECT_EQ(test::readFile(path), "image 49");
        EXPECT_LT(writes.load(), 50);  // images that were overtaken are never written
        EXPECT_TRUE(writer.lastWriteSucceeded());
        // The writer going away still writes what waits.
        writer.submit(path, "last");
    }
    // Destroying the writer wrote the waiting "last" image before the scope ended.
    EXPECT_EQ(test::readFile(path), "last");
}

TEST(SettingsWriterTest, FlushGivesUpAfterItsLimit) {
    test::TempFolder tmp;
    SettingsWriter writer;
    writer.setBeforeWrite([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    writer.submit(tmp / "slow.dat", "x");
    // 10 ms is shorter than the 300 ms the hook sleeps, so flush gives up and returns false. The
    // longer flush then sees the write finish.
    EXPECT_FALSE(writer.flush(std::chrono::milliseconds(10)));
    EXPECT_TRUE(writer.flush(std::chrono::seconds(10)));
    writer.submit(tmp / "no/such/folder/file", "y");
    EXPECT_TRUE(writer.flush(std::chrono::seconds(10)));
    // flush returns true once the failed write is over; the failure shows only in
    // lastWriteSucceeded.
    EXPECT_FALSE(writer.lastWriteSucceeded());
}

}  // namespace
}  // namespace sorvel

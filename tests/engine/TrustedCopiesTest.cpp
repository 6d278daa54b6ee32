// A copy that looks up to date is up to date: copies cut short, sources
// written while they are copied, sparse files and special files swapped in.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/CopyPass.h"
#include "engine/PassFixture.h"
#include "log/ActivityLog.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::errorLines;

using test::exists;
using test::readFile;
using test::writeFile;

// Runs every test once with one walking thread and once with two. copy() copies the fixture's
// source to its destination under an empty set.
class TrustedCopiesTest : public test::PassFixture,
                          public ::testing::WithParamInterface<WalkThreads> {
protected:
    void copy() {
        ProtectedSet set;
        PassContext pass = context();
        pass.threads = GetParam();
        copyAndUpdate(pass, src, dst, true, set);
    }
};

TEST_P(TrustedCopiesTest, ACopyWithTheSourcesTimesButAnotherSizeIsCopiedAgain) {
    // What a power cut leaves: the copy's name and times, none of its data.
    writeFile(src + "a.txt", "the whole contents");
    writeFile(src + "sub/b.txt", "more");
    copy();
    // Each copy keeps its name and times but loses its data. The times are read before truncate,
    // which moves the write time, and put back after it, so only the size shows the copy is stale.
    for (const char* name : {"/a.txt", "/sub/b.txt"}) {
        struct stat st;
        ASSERT_EQ(::stat((dst + name).c_str(), &st), 0);
        ASSERT_EQ(::truncate((dst + name).c_str(), 0), 0);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dst + name).c_str(), times, 0), 0);
    }
    host.lines.clear();
    // The second pass must notice the size and copy both files again without an error line.
    copy();
    EXPECT_EQ(readFile(dst + "/a.txt"), "the whole contents");
    EXPECT_EQ(readFile(dst + "/sub/b.txt"), "more");
    EXPECT_TRUE(errorLines(host.lines).empty());
}

TEST_P(TrustedCopiesTest, ASourceWrittenWhileCopiedNeverTakesTheName) {
    struct Case {
        const char* name;
        bool stale;  // a copy of an older version is there already
    } cases[] = {{"NewFile", false}, {"Replacement", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::removeTree(dst);
        const std::string big = src + "big.bin";
        writeFile(big, std::string(64 << 20, 'b'));
        if (c.stale) {
            writeFile(dst + "/big.bin", "old");
            // The stale copy gets a fixed write time of its own, so it does not carry the source's
            // time.
            test::setWriteTime(dst + "/big.bin", 1000000000);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> writes{0};
        // The writer appends one byte about every 50 microseconds until stop is set, so the source
        // keeps changing while copy() runs.
        std::thread writer([&] {
            const int fd = ::open(big.c_str(), O_WRONLY | O_APPEND);
            while (fd >= 0 && !stop.load()) {
                (void)!::write(fd, "x", 1);
                ++writes;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            if (fd >= 0)
                ::close(fd);
        });
        // Waits for the first append, so the copy cannot start before the source is changing.
        while (writes.load() == 0)
            std::this_thread::yield();
        host.lines.clear();
        copy();
        stop = true;
        writer.join();
        // The only error is the change report. A stale copy keeps its old contents, a new one is
        // not created, and the destination holds no other name, so no partial copy is left behind.
        EXPECT_EQ(errorLines(host.lines),
                  std::vector<std::string>{"Source file changed while copied: " + big});
        if (c.stale)
            EXPECT_EQ(readFile(dst + "/big.bin"), "old");
        else
            EXPECT_FALSE(exists(dst + "/big.bin"));
        EXPECT_TRUE(test::namesIn(dst).size() == (c.stale ? 1u : 0u));

        // Once the writer has stopped, a second pass copies the file with no error, and the copy
        // matches the source byte for byte.
        host.lines.clear();
        copy();
        EXPECT_TRUE(errorLines(host.lines).empty());
        EXPECT_TRUE(readFile(dst + "/big.bin") == readFile(big));
    }
}

TEST_P(TrustedCopiesTest, ASparseFileStaysSparse) {
    const std::string sparse = src + "sparse.img";
    test::makeFolders(src);
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Makes a file of 1 GiB with four bytes written at 512 MiB; only the blocks around those
        // bytes need storage.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, 512 << 20), 4);
        ::close(fd);
    }
    struct stat source, copied;
    ASSERT_EQ(::stat(sparse.c_str(), &source), 0);
    // st_blocks counts 512-byte units. If the allocated size reaches the file's size, the holes
    // were filled, and a sparse copy could not be told from a full one.
    if (source.st_blocks * 512 >= source.st_size)
        GTEST_SKIP() << "this file system keeps no holes";
    copy();
    ASSERT_EQ(::stat((dst + "/sparse.img").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, source.st_size);
    // The copy may use at most 64 KiB more than the source. A source holding one 4 KiB block
    // allows a copy of up to 68 KiB, far below the 1 GiB that a full copy would take.
    EXPECT_LE(copied.st_blocks * 512, source.st_blocks * 512 + 64 * 1024);
    char data[4] = {};
    const int fd = ::open((dst + "/sparse.img").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, data, 4, 512 << 20), 4);
    ::close(fd);
    EXPECT_EQ(std::string(data, 4), "data");
}

// Names in a folder in the order its listing gives them.
std::vector<std::string> listingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // Reads entries until readdir() returns null, dropping . and ..; a folder that cannot be
    // opened gives an empty list.
    while (dir != nullptr) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    }
    if (dir != nullptr)
        ::closedir(dir);
    return names;
}

TEST_P(TrustedCopiesTest, AFifoSwappedInForASourceFileNeverHoldsTheRun) {
    // A large file copied in its place, and small files listed after it that
    // are swapped for fifos while it is copied: the listing saw them as files.
    writeFile(src + "f/big.bin", std::string(128 << 20, 'b'));
    for (int i = 0; i < 20; ++i)
        writeFile(src + "f/s" + std::to_string(i), "small");
    std::vector<std::string> victims;
    bool afterBig = false;
    // The victims are the files whose names the listing gives after big.bin.
    for (const std::string& name : listingOrder(src + "f")) {
        if (afterBig)
            victims.push_back(src + "f/" + name);
        afterBig = afterBig || name == "big.bin";
    }
    if (victims.empty())
        GTEST_SKIP() << "every small file is listed before the large one";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The destination folder is made once its source folder is listed.
        while (!stop.load() && !exists(dst + "/f"))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        for (const std::string& path : victims) {
            const std::string fifo = path + ".fifo";
            // Each fifo is made beside its victim and renamed over it, so the name changes from a
            // file to a fifo in one step.
            if (::mkfifo(fifo.c_str(), 0600) == 0)
                ::rename(fifo.c_str(), path.c_str());
        }
    });
    auto run = std::async(std::launch::async, [&] { copy(); });
    // The copy runs on its own thread, so a run that blocks on a fifo shows as a 60-second timeout
    // rather than a hung test.
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    swapper.join();
    if (!ended) {
        ADD_FAILURE() << "the run waits on a fifo";
        // Let the copy go, so that the test can end.
        for (const std::string& path : victims) {
            // Opening a fifo's write end without blocking releases a reader waiting in open().
            // Where no reader is waiting, the open fails and nothing happens.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    run.get();
    EXPECT_EQ(readFile(dst + "/f/big.bin").size(), std::size_t{128} << 20);
    // Any error line must be a copy error; rfind with position 0 tests the prefix.
    for (const std::string& line : errorLines(host.lines))
        EXPECT_EQ(line.rfind("Copy error: ", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Threads, TrustedCopiesTest,
                         ::testing::Values(WalkThreads::One, WalkThreads::Two),
                         [](const ::testing::TestParamInfo<WalkThreads>& info) {
                             return info.param == WalkThreads::One ? "OneThread" : "TwoThreads";
                         });

}  // namespace
}  // namespace sorvel

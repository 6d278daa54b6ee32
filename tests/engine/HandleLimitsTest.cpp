// Passes under low open-file limits: one thread and two give the same run,
// and running out of handles is reported, never a silent loss.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/CopyPass.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "platform/ProcessLimits.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::errorLines;
using test::readFile;
using test::RecordingHost;
using test::snapshot;
using test::writeFile;

class HandleLimitsTest : public test::PassFixture {
protected:
    ProtectedSet makeSet(const std::string& source, const std::vector<std::string>& destinations) {
        ProtectedSet set;
        EXPECT_TRUE(set.sourceFolder.assign(source));
        for (const std::string& d : destinations)
            EXPECT_TRUE(set.addDestination(d));
        set.includeSubfolders = 1;
        set.deleteOrphans = 1;
        return set;
    }
};

// Runs body in a child process whose open-file limit is set as given (and
// then raised to the hard limit, when asked), and gives the lines it returned.
std::vector<std::string> linesFromChild(rlim_t soft, rlim_t hard, bool raise,
                                        const std::string& out,
                                        const std::function<std::vector<std::string>()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit = {soft, hard};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(3);
        if (raise)
            raiseOpenFileLimit();
        std::ofstream file(out);
        for (const std::string& line : body())
            file << line << "\n";
        file.close();  // _exit() flushes nothing
        ::_exit(file ? 0 : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The copy pass of a deep tree under a limit: its error lines.
std::vector<std::string> copyDeepTreeWithLimit(
    const std::string& source, const std::string& destination, rlim_t soft, rlim_t hard,
    bool raise, WalkThreads threads = WalkThreads::Two) {
    return linesFromChild(soft, hard, raise, destination + ".lines", [&] {
        RecordingHost host;
        Settings settings;
        WarningPrompt warnings;
        ProtectedSet set;
        (void)set.sourceFolder.assign(source);
        PassContext context{host, settings, warnings};
        context.threads = threads;
        copyAndUpdate(context, source, destination, true, set);
        return errorLines(host.lines);
    });
}

// A whole protection of a set (both passes) under a limit: every line.
std::vector<std::string> protectWithLimit(const ProtectedSet& set, rlim_t limit,
                                          WalkThreads threads, const std::string& out) {
    return linesFromChild(limit, limit, false, out, [&] {
        RecordingHost host;
        Settings settings;
        settings.logFileDetail = 1;
        WarningPrompt warnings;
        PassContext context{host, settings, warnings};
        context.threads = threads;
        context.syncDestinations = false;
        protectSet(context, set);
        return host.lines;
    });
}

TEST_F(HandleLimitsTest, OneAndTwoThreadsGiveTheSameRunAtLowHandleLimits) {
    // Wide and deep: many small folders for the reading to run ahead into,
    // files to copy ahead, a chain deep enough to need a handle budget, and
    // orphans to delete.
    for (int folder = 0; folder < 150; ++folder) {
        const std::string at = src + "w" + std::to_string(folder) + "/";
        for (int sub = 0; sub < 3; ++sub) {
            writeFile(at + "s" + std::to_string(sub) + "/a.txt", "a");
            writeFile(at + "s" + std::to_string(sub) + "/b.txt", std::string(folder, 'b'));
        }
    }
    std::string deep = src;
    for (int level = 0; level < 20; ++level)
        deep += "d" + std::to_string(level) + "/";
    writeFile(deep + "bottom.txt", "b");
    const rlim_t limits[] = {64, 128, 256};
    for (rlim_t limit : limits) {
        SCOPED_TRACE(limit);
        std::map<std::string, std::string> trees[2];
        std::vector<std::string> lines[2];
        for (int t = 0; t < 2; ++t) {
            const std::string destination = tmp / ("dst" + std::to_string(limit) + "-" +
                                                   std::to_string(t));
            writeFile(destination + "/orphans/x/y.txt", "y");
            writeFile(destination + "/w7/orphan.txt", "o");
            const ProtectedSet set = makeSet(src, {destination});
            lines[t] = protectWithLimit(set, limit, t == 0 ? WalkThreads::One : WalkThreads::Two,
                                        destination + ".lines");
            for (std::string& line : lines[t]) {
                // The same text but for the destination's name.
                for (std::size_t at; (at = line.find(destination)) != std::string::npos;)
                    line.replace(at, destination.size(), "DST");
            }
            trees[t] = snapshot(destination);
        }
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ(trees[0], trees[1]);
        std::cout << "limit " << limit << ": " << errorLines(lines[0]).size() << " error lines, "
                  << trees[0].size() << " entries\n";
    }
}

TEST_F(HandleLimitsTest, RunningOutOfFileHandlesIsAnErrorAndRaisingTheLimitAvoidsIt) {
    // Two handles per level: 60 levels need more than 64.
    std::string deep = src;
    for (int level = 0; level < 60; ++level)
        deep += "d/";
    writeFile(deep + "bottom.txt", "b");

    auto lines = copyDeepTreeWithLimit(src, dst, 64, 64, false, WalkThreads::One);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Error reading source folder: " + src + "d/", 0), 0u)
        << lines.front();
    // On two threads, which side runs out first depends on how far ahead the
    // reading is; either way it is reported. (In the sanitizer build, the
    // check of a thread's state as the thread ends needs file handles of its
    // own, and reports a false type error when there are none left.)
#ifndef __SANITIZE_ADDRESS__
    lines = copyDeepTreeWithLimit(src, tmp / "dst1", 64, 64, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().rfind("Error reading source folder: " + src + "d/", 0) == 0 ||
                lines.front().rfind("Error creating destination folder: " + tmp / "dst1/d", 0) == 0)
        << lines.front();
#endif

    lines = copyDeepTreeWithLimit(src, tmp / "dst2", 64, 4096, true);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(readFile(tmp / "dst2/" + deep.substr(src.size()) + "bottom.txt"), "b");
}

}  // namespace
}  // namespace sorvel

// Remote destinations against a real ssh server on the loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/KeptVersions.h"
#include "engine/PassFixture.h"
#include "engine/ProtectionRun.h"
#include "remote/RemoteDestination.h"
#include "support/SshServer.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::snapshot;
using test::writeFile;

// Each test gets a local source and destination from PassFixture and a loopback ssh server; the
// host names used below are resolved through the config that server provides.
class RemoteTest : public test::PassFixture {
protected:
    // Tests are skipped, not failed, when the ssh server could not start.
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.reason();
    }
    // Builds a set with one destination and subfolders included; orphans are deleted unless the
    // caller turns that off.
    ProtectedSet makeSet(const std::string& destination, bool orphans = true) {
        ProtectedSet set;
        (void)set.name.assign("remote");
        (void)set.sourceFolder.assign(src);
        (void)set.addDestination(destination);
        set.includeSubfolders = 1;
        set.deleteOrphans = orphans ? 1 : 0;
        return set;
    }
    // Runs one pass with the test server's ssh config and the given number of days to keep,
    // clearing host.lines first so the test sees only this pass's lines.
    void mirror(const ProtectedSet& set, int keepDays = 0) {
        PassContext c = context();
        c.sshConfig = server.config();
        c.keepVersionsDays = keepDays;
        c.syncDestinations = false;
        host.lines.clear();
        protectSet(c, set);
    }
    // What the remote folder holds, without the kept versions.
    std::map<std::string, std::string> remoteTree() const {
        auto tree = snapshot(dst);
        // Drops every key that begins with the kept-versions folder name, so the tree can be
        // compared with the source snapshot.
        std::erase_if(tree, [](const auto& e) { return e.first.rfind(".sorvel-versions", 0) == 0; });
        return tree;
    }

    // Base class members such as tmp are built before this member, so its folder can be formed
    // from them.
    test::SshServer server{tmp / "ssh"};
    // The host alias, a colon, and the absolute destination with a trailing slash.
    std::string remote() const { return "sorvel-test:" + dst + "/"; }
};

TEST_F(RemoteTest, TheRemoteTreeFollowsTheSourceWithTheLinesOfThePasses) {
    settings.logFileDetail = 1;
    // Log lines show the destination without the trailing slash that remote() adds.
    const std::string r = "sorvel-test:" + dst;  // as the lines write it
    // First copy, with a link and names with spaces and non-ASCII.
    writeFile(src + "a.txt", "a");
    writeFile(src + "sub/deep file.txt", "deep");
    writeFile(src + "r\xC3\xA9sum\xC3\xA9.txt", "utf8");
    ASSERT_EQ(::symlink("a.txt", (src + "link").c_str()), 0);
    mirror(makeSet(remote()));
    EXPECT_TRUE(test::errorLines(host.lines).empty()) << host.lines.back();
    EXPECT_EQ(remoteTree(), snapshot(src));
    struct stat st;
    // lstat checks the copied entry itself, so it must be a link and not the file behind it.
    ASSERT_EQ(::lstat((dst + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    auto has = [this](const std::string& line) {
        return std::find(host.lines.begin(), host.lines.end(), line) != host.lines.end();
    };
    EXPECT_TRUE(has("Created destination folder: " + r + "/sub"));
    EXPECT_TRUE(has("Copied " + src + "sub/deep file.txt-->" + r + "/sub/deep file.txt"));
    EXPECT_TRUE(has("Copied " + src + "r\xC3\xA9sum\xC3\xA9.txt-->" + r + "/r\xC3\xA9sum\xC3\xA9.txt"));
    // No change: the synchronizing line alone.
    mirror(makeSet(remote()));
    EXPECT_EQ(host.lines.size(), 1u) << host.lines.back();
    // A changed file, an added one, an orphaned file and folder.
    writeFile(src + "a.txt", "changed");
    // Moving the write time two hours ahead makes the change visible even within the same second
    // as the first copy.
    test::setWriteTime(src + "a.txt", std::time(nullptr) + 7200);
    writeFile(src + "new.txt", "new");
    writeFile(dst + "/orphan.txt", "o");
    writeFile(dst + "/old/x.txt", "x");
    // Orphan deletion is off for this pass, so the orphans survive until the next pass.
    mirror(makeSet(remote(), false));
    EXPECT_TRUE(has("Updated: " + src + "a.txt-->" + r + "/a.txt"));
    EXPECT_TRUE(has("Copied " + src + "new.txt-->" + r + "/new.txt"));
    EXPECT_TRUE(exists(dst + "/orphan.txt"));  // not without "Delete orphaned files"
    mirror(makeSet(remote()));
    EXPECT_TRUE(has("Deleted orphaned file " + r + "/orphan.txt"));
    EXPECT_TRUE(has("Deleted orphaned file " + r + "/old/x.txt"));
    EXPECT_TRUE(has("Deleted orphaned folder " + r + "/old"));
    EXPECT_EQ(remoteTree(), snapshot(src));
}

TEST_F(RemoteTest, ExclusionsSubfoldersOffKeptVersionsAndAnEmptySource) {
    writeFile(src + "a.txt", "a");
    writeFile(src + "skip/s.txt", "s");
    writeFile(src + "sub/b.txt", "b");
    ProtectedSet set = makeSet(remote());
    (void)set.addExclusion(src + "skip/");
    // The excluded folder is never created at the destination.
    mirror(set);
    EXPECT_FALSE(exists(dst + "/skip"));
    EXPECT_EQ(readFile(dst + "/sub/b.txt"), "b");
    // Subfolders off: only the files at the top.
    test::removeTree(dst);
    // The destination is cleared first, so the listing shows only what this pass sent.
    set.includeSubfolders = 0;
    mirror(set);
    EXPECT_EQ(test::namesIn(dst), std::vector<std::string>{"a.txt"});
    // Kept versions: what goes is moved into the run's folder.
    set.includeSubfolders = 1;
    mirror(set);
    ::unlink((src + "a.txt").c_str());
    // With days to keep, the file deleted at the source is moved into this run's folder under
    // .sorvel-versions rather than removed.
    mirror(set, 30);
    const std::vector<KeptRun> runs = listKeptRuns(dst);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(readFile(runs[0].path + "/a.txt"), "a");
    EXPECT_EQ(host.lines.back(), "Kept 1 deleted and 0 replaced files in sorvel-test:" + dst +
                                     "/.sorvel-versions/" + runs[0].stamp);
    // Run folders older than the days kept go, by their stamp.
    const std::time_t old = std::time(nullptr) - 40 * 24 * 3600;
    writeFile(dst + "/.sorvel-versions/" + versionStamp(old) + "/x.txt", "old");
    mirror(set, 30);
    EXPECT_FALSE(exists(dst + "/.sorvel-versions/" + versionStamp(old)));
    EXPECT_TRUE(exists(runs[0].path + "/a.txt"));
    // The removal is reported as the second line of the pass.
    EXPECT_EQ(host.lines.at(1), "Removed kept versions of " + versionStamp(old) +
                                    ": sorvel-test:" + dst + "/.sorvel-versions/" + versionStamp(old));
    // An empty source deletes nothing.
    test::removeTree(tmp / "src");
    // With an empty source every destination file would be an orphan, so the pass deletes nothing
    // and reports that instead.
    test::makeFolders(tmp / "src");
    mirror(set);
    EXPECT_EQ(test::errorLines(host.lines),
              std::vector<std::string>{"Source folder is empty, nothing deleted: " + src});
    EXPECT_EQ(readFile(dst + "/sub/b.txt"), "b");
}

TEST_F(RemoteTest, FailuresAreErrorLinesAndSendNothing) {
    writeFile(src + "a.txt", "a");
    struct Case {
        const char* label;
        std::string destination;
        std::string path;  // PATH for the run
        std::string error;  // how one of the error lines starts
    };
    // PATH is saved so it can be restored after each case.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    // Three failures: a host whose key is not known, a host where nothing answers, and a PATH that
    // holds no rsync.
    const std::vector<Case> cases = {
        {"unknown host key", "sorvel-unknown:" + dst + "/", path,
         "Remote error: Host key verification failed."},
        {"nothing answers", "sorvel-dead:" + dst + "/", path, "Remote error: ssh: connect to host"},
        {"no rsync", "sorvel-test:" + dst + "/", tmp / "empty-path",
         "Remote destination needs rsync: sorvel-test:" + dst + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::setenv("PATH", c.path.c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        mirror(makeSet(c.destination));
        ::setenv("PATH", path.c_str(), 1);
        // PATH was already restored above, before any check, and each failure must end within 20
        // seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        const auto errors = test::errorLines(host.lines);
        ASSERT_FALSE(errors.empty());
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.rfind(c.error, 0) == 0;
        })) << errors.front();
        // For a host key, what to do about it follows.
        const bool hinted =
            std::find(host.lines.begin(), host.lines.end(),
                      "Connect once with ssh sorvel-unknown in a terminal to accept its key") !=
            host.lines.end();
        EXPECT_EQ(hinted, std::string(c.label) == "unknown host key");
        // In no failure case does any file reach the destination.
        EXPECT_FALSE(exists(dst + "/a.txt"));
    }
}

TEST_F(RemoteTest, MostOfARemoteDestinationGoingIsHeld) {
    // 200 files are copied and then 150 are deleted at the source; 150 of 200 is 75 percent, which
    // is above the hold of 50 percent.
    for (int i = 0; i < 200; ++i)
        writeFile(src + "f" + std::to_string(i), "x");
    mirror(makeSet(remote()));
    for (int i = 0; i < 150; ++i)
        ::unlink((src + "f" + std::to_string(i)).c_str());
    writeFile(src + "new.txt", "new");
    PassContext c = context();
    c.sshConfig = server.config();
    c.syncDestinations = false;
    c.holdPercent = 50;
    host.lines.clear();
    protectSet(c, makeSet(remote()));
    EXPECT_EQ(test::errorLines(host.lines),
              std::vector<std::string>{"Held: 150 of 200 files at " + remote() +
                                       " would be deleted or replaced; nothing was deleted"});
    EXPECT_TRUE(exists(dst + "/f0"));
    // New files are still copied while deletion is held.
    EXPECT_EQ(readFile(dst + "/new.txt"), "new");
    // Nothing to do: one dry run, and no line.
    host.lines.clear();
    // makeSet names every set remote, so this releases the hold for this set on the next pass.
    c.releaseHoldFor = "remote";
    protectSet(c, makeSet(remote()));
    EXPECT_FALSE(exists(dst + "/f0"));
    // With the hold released and the deletions done, a later pass finds nothing to do.
    c.releaseHoldFor.clear();
    host.lines.clear();
    protectSet(c, makeSet(remote()));
    EXPECT_EQ(host.lines.size(), 1u);
}

TEST_F(RemoteTest, APickedRemoteFolderIsCheckedAndMade) {
    test::makeFolders(dst);
    RemoteTarget target{"sorvel-test", dst + "/"};
    EXPECT_EQ(checkRemoteFolder(target, server.config()).result, RemoteFolderCheck::Result::Folder);
    target.path = dst + "/new folder/deeper/";
    EXPECT_EQ(checkRemoteFolder(target, server.config()).result, RemoteFolderCheck::Result::Missing);
    // An empty string means success; both missing levels, new folder and deeper, are made.
    EXPECT_EQ(createRemoteFolder(target, server.config()), "");
    EXPECT_TRUE(exists(dst + "/new folder/deeper"));
    EXPECT_EQ(checkRemoteFolder(target, server.config()).result, RemoteFolderCheck::Result::Folder);
    // A host key never seen: ssh's words, and what to do.
    target.host = "sorvel-unknown";
    const RemoteFolderCheck unknown = checkRemoteFolder(target, server.config());
    EXPECT_EQ(unknown.result, RemoteFolderCheck::Result::Failed);
    // The failure message carries ssh's own text followed by the advice on accepting the key.
    EXPECT_NE(unknown.message.find("Host key verification failed."), std::string::npos);
    EXPECT_NE(unknown.message.find("Connect once with ssh sorvel-unknown in a terminal to accept its key"),
              std::string::npos);
    target.host = "sorvel-dead";
    EXPECT_EQ(checkRemoteFolder(target, server.config()).result, RemoteFolderCheck::Result::Failed);
}

TEST_F(RemoteTest, EndingTheProgramEndsATransferThatHangs) {
    writeFile(src + "a.txt", "a");
    PassContext c = context();
    c.sshConfig = server.config();
    // The pass runs on another thread so the main thread can end it.
    std::thread transfer([&] { protectSet(c, makeSet("sorvel-slow:" + dst + "/")); });
    // The transfer gets half a second to start before it is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto started = std::chrono::steady_clock::now();
    // Ends the running transfers, with a limit of two seconds.
    endRemoteTransfers(std::chrono::seconds(2));
    transfer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto errors = test::errorLines(host.lines);
    ASSERT_FALSE(errors.empty());
    // The ended transfer is reported as an rsync exit status.
    EXPECT_EQ(errors.back().rfind("rsync ended with status ", 0), 0u) << errors.back();
}

TEST(RemoteNameTest, WhatIsARemoteDestination) {
    // Remote means a host, optionally with user@, then a colon and an absolute path. A relative
    // path after the colon, a slash before the colon, or an empty host all count as local.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"host:/backup/", true},         {"user@host:/backup", true},
        {"alias:/", true},               {"/local/folder/", false},
        {"relative/folder", false},      {"host:relative", false},
        {"./odd:/name", false},          {":/nohost", false},
        {"/with:colon/", false},
    };
    for (const auto& [text, remote] : cases)
        EXPECT_EQ(isRemoteDestination(text), remote) << text;
}

}  // namespace
}  // namespace sorvel

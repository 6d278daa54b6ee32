/*
 * Checks that privateRuntimeFolder(base) returns base/sorvel-runtime-<uid> in two cases: when that
 * folder is missing, in which case it is made with mode 0700, or when it is already a plain folder
 * of this user with mode 0700. In every other case it returns an empty string. Each case first
 * stages its own base folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/RuntimeFolder.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

TEST(RuntimeFolderTest, OnlyAPrivateFolderOfOurOwnIsUsed) {
    test::TempFolder tmp;
    const std::string name = "sorvel-runtime-" + std::to_string(::getuid());
    // In OpenToOthers, chmod follows mkdir because the umask can clear bits that mkdir asks for.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> stage;
        bool used;
    } cases[] = {
        {"Made", [](const std::string&) {}, true},
        {"OursAlready", [](const std::string& f) { ::mkdir(f.c_str(), 0700); }, true},
        {"OpenToOthers", [](const std::string& f) { ::mkdir(f.c_str(), 0777), ::chmod(f.c_str(), 0777); },
         false},
        {"ALink",
         [&tmp](const std::string& f) {
             test::makeFolders(tmp / "elsewhere");
             ::chmod((tmp / "elsewhere").c_str(), 0700);
             (void)::symlink((tmp / "elsewhere").c_str(), f.c_str());
         },
         false},
        {"AFile", [](const std::string& f) { test::writeFile(f, "x"); }, false},
        {"AnotherOwner",
         [](const std::string& f) {
             ::mkdir(f.c_str(), 0700);
             (void)::chown(f.c_str(), 65534, 65534);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = tmp / c.name;
        test::makeFolders(base);
        c.stage(base + "/" + name);
        if (std::string(c.name) == "AnotherOwner" && ::getuid() != 0)
            continue;  // only root can give a folder away
        const std::string got = privateRuntimeFolder(base);
        EXPECT_EQ(got, c.used ? base + "/" + name : std::string());
        if (c.used) {
            // A folder in use has exactly mode 0700.
            EXPECT_EQ(test::modeOf(got) & 0777, 0700u);
        }
    }
}

}  // namespace
}  // namespace sorvel

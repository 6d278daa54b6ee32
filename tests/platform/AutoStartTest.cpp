/*
 * Checks where the autostart desktop entry is written for one user or for all users, what the
 * entry holds, how its Exec line is quoted, and how SettingsFile recreates the chosen entry when
 * it loads. Every test runs with XDG_CONFIG_HOME and XDG_CONFIG_DIRS pointed into a temporary
 * folder by ScopedEnv members, which put the earlier values back when the test ends. Entries are
 * written with writeValue, checked with hasValue and removed with deleteValue. The static
 * entryPath and desktopEntry give the path and the text without touching the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "platform/AutoStart.h"
#include "store/SettingsFile.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::readFile;
using test::TempFolder;

// Points an environment variable elsewhere for one test.
class ScopedEnv {
public:
    // Saves the current value before changing it, so the destructor can restore either that value
    // or the variable's absence.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

class AutoStartTest : public ::testing::Test {
protected:
    TempFolder tmp;
    ScopedEnv home{"XDG_CONFIG_HOME", tmp / "home-config"};
    // There are two folders in the list, and the all-users entry goes under the first.
    ScopedEnv dirs{"XDG_CONFIG_DIRS", tmp / "xdg" + ":" + tmp / "second"};
};

TEST_F(AutoStartTest, EntriesLiveInTheXdgAutostartFolders) {
    EXPECT_EQ(AutoStart::entryPath(AutoStartScope::User),
              tmp / "home-config/autostart/Sorvel.desktop");
    EXPECT_EQ(AutoStart::entryPath(AutoStartScope::AllUsers), tmp / "xdg/autostart/Sorvel.desktop");
    // These inner guards are destroyed first, restoring the fixture's values before the fixture
    // restores the originals.
    ScopedEnv noDirs("XDG_CONFIG_DIRS", std::nullopt);
    ScopedEnv noHome("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv homeFolder("HOME", tmp / "me");
    // With neither variable set, the all-users entry falls back to /etc/xdg and the user entry to
    // .config under HOME.
    EXPECT_EQ(AutoStart::entryPath(AutoStartScope::AllUsers), "/etc/xdg/autostart/Sorvel.desktop");
    EXPECT_EQ(AutoStart::entryPath(AutoStartScope::User),
              tmp / "me/.config/autostart/Sorvel.desktop");
}

TEST_F(AutoStartTest, WriteCreatesTheFolderAndDeleteRemovesTheEntry) {
    AutoStart autoStart("/opt/sorvel");
    for (AutoStartScope scope : {AutoStartScope::User, AutoStartScope::AllUsers}) {
        ASSERT_TRUE(autoStart.writeValue(scope).ok());
        EXPECT_EQ(readFile(AutoStart::entryPath(scope)),
                  "[Desktop Entry]\nType=Application\nName=Sorvel\n"
                  "Comment=Keeps mirror copies of folders up to date\n"
                  "Exec=/opt/sorvel/sorvel /min\nTerminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");
        EXPECT_TRUE(autoStart.hasValue(scope));
        EXPECT_TRUE(autoStart.deleteValue(scope).ok());
        EXPECT_FALSE(exists(AutoStart::entryPath(scope)));
        // Deleting twice succeeds, so callers need not check for the entry first.
        EXPECT_TRUE(autoStart.deleteValue(scope).ok());  // a missing entry is no error
    }
}

TEST_F(AutoStartTest, ExecLineIsQuotedAsDesktopEntriesRequire) {
    struct Case {
        std::string folder, exec;
    } cases[] = {
        {"/opt/sorvel", "Exec=/opt/sorvel/sorvel /min"},
        {"/home/a/My Programs", "Exec=\"/home/a/My Programs/sorvel\" /min"},
        {"/a\"b", "Exec=\"/a\\\\\"b/sorvel\" /min"},
        {"/cost$5", "Exec=\"/cost\\\\$5/sorvel\" /min"},
        {"/back\\slash", "Exec=\"/back\\\\\\\\slash/sorvel\" /min"},
        {"/100%", "Exec=/100%%/sorvel /min"},
        {"/50% off", "Exec=\"/50%% off/sorvel\" /min"},
    };
    // A path with a space, quote, dollar sign or backslash is wrapped in double quotes. Those
    // three characters get a backslash, which the entry's own string escaping then doubles: a
    // quote becomes two backslashes and a quote, and a backslash becomes four. A percent sign is
    // doubled whether or not the path is quoted.
    for (const Case& c : cases) {
        std::string entry = AutoStart::desktopEntry(c.folder);
        EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << c.folder << "\n" << entry;
    }
}

TEST_F(AutoStartTest, UnwritableSystemFolderIsAFailure) {
    test::makeFolders(tmp / "xdg");
    ::chmod((tmp / "xdg").c_str(), 0555);
    // As root the write into the 0555 folder would otherwise go through; the test is skipped where
    // that override cannot be dropped.
    test::ScopedNoPermissionOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "cannot drop the permission override here";
    AutoStart autoStart("/opt/sorvel");
    EXPECT_FALSE(autoStart.writeValue(AutoStartScope::AllUsers).ok());
    // The failed write leaves no half-made autostart folder behind.
    EXPECT_FALSE(exists(tmp / "xdg/autostart"));
    EXPECT_TRUE(autoStart.writeValue(AutoStartScope::User).ok());
}

TEST_F(AutoStartTest, StartUpRewritesTheSelectedEntryOnly) {
    struct Case {
        std::int32_t user, allUsers;
        bool userEntry, systemEntry;
    } cases[] = {
        {0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true}, {1, 1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << c.allUsers);
        TempFolder program;
        AutoStart autoStart(program / "my folder");
        // Both entries are removed first, so each case sees only what loading wrote.
        ASSERT_TRUE(autoStart.deleteValue(AutoStartScope::User).ok());
        ASSERT_TRUE(autoStart.deleteValue(AutoStartScope::AllUsers).ok());
        Settings settings;
        SetTable table;
        settings.autoStartUser = c.user;
        settings.autoStartAllUsers = c.allUsers;
        {
            // Saved without an AutoStart, so saving writes no entry; the scope ends the writer
            // before a second file object reads the settings back.
            SettingsFile writer(settings, table, program.path(), nullptr);
            writer.loadSettings();
            ASSERT_TRUE(writer.saveSettings());
        }
        Settings loaded;
        SettingsFile(loaded, table, program.path(), &autoStart).loadSettings();
        EXPECT_EQ(autoStart.hasValue(AutoStartScope::User), c.userEntry);
        EXPECT_EQ(autoStart.hasValue(AutoStartScope::AllUsers), c.systemEntry);
        if (c.userEntry) {
            EXPECT_NE(readFile(AutoStart::entryPath(AutoStartScope::User))
                          .find("Exec=\"" + program / "my folder/sorvel\" /min"),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace sorvel

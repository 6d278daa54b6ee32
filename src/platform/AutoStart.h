#pragma once

#include <string>

#include "platform/Status.h"

namespace sorvel {

enum class AutoStartScope {
    User,      // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart)
    AllUsers,  // the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) + /autostart
};

// Starting Sorvel at log-on: one desktop entry, "Sorvel.desktop", in the
// per-user or the system-wide autostart folder, whose Exec line starts
// programFolder + "/sorvel" with " /min".
class AutoStart {
public:
    explicit AutoStart(std::string programFolder) : programFolder_(std::move(programFolder)) {}

    // Where the entry of a scope lives, from the environment as it is now.
    static std::string entryPath(AutoStartScope scope);
    // The whole desktop entry for a program folder.
    static std::string desktopEntry(const std::string& programFolder);
    // An Exec argument quoted and escaped as desktop entries require.
    static std::string quoteExecArgument(const std::string& argument);

    // Creates the autostart folder when it is missing and writes the entry.
    Status writeValue(AutoStartScope scope) const;
    // Deletes the entry; one that does not exist is not an error.
    Status deleteValue(AutoStartScope scope) const;
    bool hasValue(AutoStartScope scope) const;

private:
    std::string programFolder_;
};

}  // namespace sorvel

/*
 * Builds, writes, removes and checks the desktop entry that starts Sorvel at log-on. Each call
 * works out the autostart folder for its scope from the XDG variables as they are at that moment,
 * and entryPath adds the fixed file name. desktopEntry escapes the Exec line twice: first
 * quoteExecArgument applies the Exec quoting rules, then the string-value escapes are added.
 * writeValue makes the folder before replacing the file's contents. deleteValue unlinks the entry,
 * and hasValue only checks whether anything is at the path.
 */
#include "platform/AutoStart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// Tries a non-empty $HOME first, then the password entry of the real user id. When neither gives a
// folder, the empty result makes the User folder "/.config/autostart".
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return std::string();
}

std::string autostartFolder(AutoStartScope scope) {
    if (scope == AutoStartScope::User) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // A relative value is invalid and ignored, as the base directory rules say.
        if (config != nullptr && config[0] == '/')
            return std::string(config) + "/autostart";
        return homeFolder() + "/.config/autostart";
    }
    // Only the first entry of the colon-separated list counts: "/opt/xdg:/etc/xdg" gives
    // "/opt/xdg/autostart". With no colon, find returns npos and the whole value is used.
    std::string_view dirs;
    if (const char* value = std::getenv("XDG_CONFIG_DIRS"))
        dirs = value;
    std::string first(dirs.substr(0, dirs.find(':')));
    if (first.empty() || first[0] != '/')
        first = "/etc/xdg";
    return first + "/autostart";
}

}  // namespace

std::string AutoStart::entryPath(AutoStartScope scope) {
    return autostartFolder(scope) + "/Sorvel.desktop";
}

std::string AutoStart::quoteExecArgument(const std::string& argument) {
    // Any of these characters puts the whole argument in double quotes, and inside them only the
    // double quote, backquote, dollar and backslash get a backslash. For example, /opt/my
    // app/sorvel becomes "/opt/my app/sorvel".
    static constexpr std::string_view Reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    if (argument.find_first_of(Reserved) == std::string::npos) {
        quoted = argument;
    } else {
        quoted.push_back('"');
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted.push_back('\\');
            quoted.push_back(c);
        }
        quoted.push_back('"');
    }
    // "%" starts a field code; a literal one is doubled.
    std::string exec;
    // Doubling comes after quoting, so it covers quoted and bare arguments alike: 50%/sorvel
    // becomes 50%%/sorvel.
    for (char c : quoted) {
        if (c == '%')
            exec.push_back('%');
        exec.push_back(c);
    }
    return exec;
}

std::string AutoStart::desktopEntry(const std::string& programFolder) {
    // The Exec value is itself a string value, whose backslashes and line
    // breaks are escaped once more.
    std::string exec;
    // The program path is quoted as one argument and " /min" is appended unquoted. A backslash
    // added by quoting, as in "a\"b", is written to the file as two backslashes.
    for (char c : quoteExecArgument(programFolder + "/sorvel") + " /min") {
        if (c == '\\') {
            exec += "\\\\";
        } else if (c == '\n') {
            exec += "\\n";
        } else if (c == '\t') {
            exec += "\\t";
        } else if (c == '\r') {
            exec += "\\r";
        } else {
            exec.push_back(c);
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Sorvel\n"
           "Comment=Keeps mirror copies of folders up to date\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status AutoStart::writeValue(AutoStartScope scope) const {
    const std::string folder = autostartFolder(scope);
    if (Status made = makeSurePathExists(folder); !made)
        return made;
    // CannotCreate is reported as EACCES. WriteFailed, and any value the switch does not handle,
    // ends in EIO.
    switch (replaceFileContents(entryPath(scope), desktopEntry(programFolder_))) {
        case ReplaceResult::Written:
            return Status::success();
        case ReplaceResult::CannotCreate:
            return Status::failure(EACCES);
        case ReplaceResult::WriteFailed:
            break;
    }
    return Status::failure(EIO);
}

Status AutoStart::deleteValue(AutoStartScope scope) const {
    const std::string path = entryPath(scope);
    // errno is read only after a failed unlink. ENOTDIR also counts as absent, because a
    // non-folder part of the path means no entry can exist there.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) {
        return Status::success();
    }
    return Status::failure(errno);
}

bool AutoStart::hasValue(AutoStartScope scope) const {
    struct stat st;
    // stat follows links, so a dangling link counts as no entry; a file of any kind at the path
    // counts as present.
    return ::stat(entryPath(scope).c_str(), &st) == 0;
}

}  // namespace sorvel

#include "platform/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileSystem.h"

namespace sorvel {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return "/";
}

namespace {

std::string configHome() {
    // A relative value is ignored, as the base-directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return config;
    return joinPath(homeFolder(), ".config");
}

}  // namespace

bool isInstalledProgramFolder(const std::string& programFolder) {
    struct stat st;
    return ::stat(joinPath(programFolder, InstalledMarkerName).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

std::string dataFolder(const std::string& programFolder, bool make) {
    if (!isInstalledProgramFolder(programFolder))
        return programFolder;
    const std::string base = configHome();
    const std::string folder = joinPath(base, "sorvel");
    struct stat st;
    if (make && ::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        // Settings are the user's own business. A folder that cannot be
        // made leaves saves failing quietly and loads finding nothing.
        if (makeSurePathExists(base).ok())
            (void)::mkdir(folder.c_str(), 0700);
    }
    return folder;
}

}  // namespace sorvel

#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileSystem.h"

namespace sorvel {

std::string privateRuntimeFolder(const std::string& temporaryFolder) {
    const std::string folder =
        joinPath(temporaryFolder, "sorvel-runtime-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    // Whoever made it first, it must be ours alone: another user could have
    // made it, or put a link there, to stop every start of Sorvel.
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return std::string();
    }
    return folder;
}

bool ensureRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && given[0] == '/')
        return true;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder =
        privateRuntimeFolder(tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : "/tmp");
    if (folder.empty())
        return false;
    return ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) == 0;
}

}  // namespace sorvel

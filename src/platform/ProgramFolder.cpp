/*
 * Finds the running executable through the /proc/self/exe link and splits that full name into its
 * folder and its bare file name. Both give "" when the link cannot be read.
 */
#include "platform/ProgramFolder.h"

#include <unistd.h>

#include <climits>

namespace sorvel {

namespace {

std::string moduleFileName() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink does not end the text with a zero byte, and a result that fills the whole buffer
    // may be cut short, so it counts as failed.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string programFolderOf(std::string_view moduleFileName) {
    size_t slash = moduleFileName.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    // "/sorvel" has its slash at position 0 and so gives "", the same as a name with no slash.
    return std::string(moduleFileName.substr(0, slash));
}

std::string programFolder() {
    return programFolderOf(moduleFileName());
}

std::string programTitle() {
    std::string name = moduleFileName();
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace sorvel

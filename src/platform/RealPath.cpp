/*
 * Turns paths into absolute ones with links resolved, even when their tail does not exist yet, and
 * tests whether one resolved path lies inside another. resolvePath climbs toward the root until
 * realpath succeeds, then replays the components it stripped on the way up.
 */
#include "platform/RealPath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

std::string realPath(const std::string& path) {
    // realpath with a null buffer allocates its result, which the unique_ptr frees.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string resolvePath(const std::string& path) {
    if (path.empty())
        return std::string();
    std::string existing = path;
    std::vector<std::string> missing;  // the components below it, last first
    for (;;) {
        std::string resolved = realPath(existing);
        if (!resolved.empty()) {
            // Components are replayed nearest to the existing parent first. For "/home/u/new/../x"
            // with "new" missing, missing holds x, .., new; "/home/u" resolves, and then new, ..
            // and x give "/home/u/x".
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                if (*it == "." || it->empty())
                    continue;
                if (*it == "..") {
                    std::size_t slash = resolved.rfind('/');
                    // ".." applied to "/x" or to "/" leaves "/".
                    resolved.resize(slash == 0 ? 1 : slash);
                    continue;
                }
                if (resolved.back() != '/')
                    resolved.push_back('/');
                resolved += *it;
            }
            return resolved;
        }
        // Only a missing component climbs further; any other failure, such as a denied permission,
        // gives "".
        if (errno != ENOENT && errno != ENOTDIR)
            return std::string();
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos) {
            // A bare relative name is resolved against the current folder ".".
            missing.push_back(std::exchange(existing, std::string(1, '.')));
        } else {
            missing.push_back(existing.substr(slash + 1));
            existing.resize(slash == 0 ? 1 : slash);
        }
        // This happens when even "/" fails to resolve; without this check the loop would keep
        // pushing empty components forever.
        if (missing.back().empty() && existing == "/")
            return std::string();
    }
}

bool folderContains(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.empty())
        return false;
    if (folder == path || folder == "/")
        return true;
    // The match must end at a '/', so "/data" does not contain "/database".
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace sorvel

#pragma once

#include <string>

namespace sorvel {

// The absolute path with every link resolved. A path that does not exist (yet)
// is resolved through its nearest existing parent, the rest appended as
// written, with "." and ".." applied. "" when it cannot be resolved.
std::string resolvePath(const std::string& path);

// True when folder is the other path or one of its parents (both resolved).
bool folderContains(const std::string& folder, const std::string& path);

}  // namespace sorvel

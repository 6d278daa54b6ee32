#include "engine/FolderGuard.h"

#include <algorithm>

namespace sorvel {

bool identityOf(const Folder& folder, FolderIdentity& identity) {
    EntryInfo info;
    if (!describeFolder(folder, info).ok())
        return false;
    identity = identityOf(info);
    return true;
}

FolderIdentity identityOf(const EntryInfo& entry) {
    return FolderIdentity{entry.device, entry.inode};
}

FolderGuard::FolderGuard(const Folder& source) {
    FolderIdentity current;
    if (!identityOf(source, current))
        return;
    folders_.push_back(current);
    Folder up;
    if (!Folder::openParent(source, up))
        return;
    // The root is its own parent. A folder above the source that cannot be
    // opened ends the climb; the folders found so far still hold.
    for (int level = 0; level < 4096; ++level) {
        FolderIdentity parent;
        if (!identityOf(up, parent) || parent == current)
            return;
        folders_.push_back(parent);
        current = parent;
        Folder next;
        if (!Folder::openParent(up, next))
            return;
        up = std::move(next);
    }
}

bool FolderGuard::guards(const FolderIdentity& identity) const {
    return std::find(folders_.begin(), folders_.end(), identity) != folders_.end();
}

bool FolderGuard::guards(const Folder& folder) const {
    FolderIdentity identity;
    // A folder that cannot be described is not known to be safe.
    return !identityOf(folder, identity) || guards(identity);
}

}  // namespace sorvel

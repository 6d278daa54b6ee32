#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

// A folder known by what it is, not by the path that reached it: a bind
// mount or a link gives a second path to the same folder, never a second
// identity.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity of an open folder; false when it cannot be told.
bool identityOf(const Folder& folder, FolderIdentity& identity);
FolderIdentity identityOf(const EntryInfo& entry);

// The source folder and every folder above it up to the root. No pass may
// write into, delete in or walk as a destination any of them: a destination
// that reaches one of them, by whatever path, would reach the source.
class FolderGuard {
public:
    // Collects the identities by going up from the open source folder with
    // "..", so that the folders are the real ones whatever path named them.
    explicit FolderGuard(const Folder& source);

    bool guards(const FolderIdentity& identity) const;
    bool guards(const Folder& folder) const;

private:
    std::vector<FolderIdentity> folders_;
};

}  // namespace sorvel

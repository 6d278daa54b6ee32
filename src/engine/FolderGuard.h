#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "store/ProtectedSet.h"

namespace sorvel {

// A folder known by what it is, not by the path that reached it: a bind
// mount or a link gives a second path to the same folder, never a second
// identity.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

struct FolderIdentityHash {
    std::size_t operator()(const FolderIdentity& identity) const {
        return std::hash<std::uint64_t>()(identity.inode * 0x9e3779b97f4a7c15ull ^ identity.device);
    }
};

// The identity of an open folder; false when it cannot be told.
bool identityOf(const Folder& folder, FolderIdentity& identity);
FolderIdentity identityOf(const EntryInfo& entry);

// Every folder of a source tree by identity, read when first asked: only a
// bind mount can show one of them a second time below a destination, so the
// tree is read only when such a mount turns up. Each folder is marked when it
// is one of the given excluded folders or lies below one. The cost is one
// entry of about 50 bytes a folder.
class SourceTree {
public:
    SourceTree(const Folder& source, std::vector<FolderIdentity> excluded = {});

    // Whether a folder on that device may belong to the tree at all: the
    // devices of the source and of every mount below it.
    bool onDevice(std::uint64_t device);
    enum class Holds { No, Yes, Excluded, Unknown };
    Holds holds(const FolderIdentity& identity);

private:
    void read();

    Folder source_;
    std::vector<FolderIdentity> excluded_;
    std::optional<std::vector<std::uint64_t>> devices_;
    bool read_ = false;
    bool complete_ = true;
    std::unordered_map<FolderIdentity, bool, FolderIdentityHash> folders_;
};

// The source folder and every folder above it up to the root, and (through a
// bind mount) every folder of the source tree. No pass may write into, delete
// in or walk as a destination any of them: a destination that reaches one of
// them, by whatever path, would reach the source.
class FolderGuard {
public:
    // Collects the identities by going up from the open source folder with
    // "..", so that the folders are the real ones whatever path named them.
    explicit FolderGuard(const Folder& source);

    // The source or a folder above it.
    bool guards(const FolderIdentity& identity) const;
    // The same, or a folder of the source tree mounted where this folder is;
    // a folder that cannot be told apart is guarded.
    bool guards(const Folder& folder) const;
    // The same for a folder already described.
    bool guards(const FolderIdentity& identity, bool mountRoot) const;
    // For the destination the user named: the source or a folder above it
    // only (one inside the source was refused or excluded before the passes).
    bool guardsNamed(const Folder& folder) const;

private:
    std::vector<FolderIdentity> folders_;
    // Read by the walk thread only, when a mount turns up below a destination.
    mutable SourceTree tree_;
};

// Whether a destination of a set lies inside its source folder (by its path,
// or by a bind mount of a source folder), and is not excluded from the set.
// A destination that is the source itself is not "inside" here.
bool liesInsideSource(const ProtectedSet& set, const std::string& destination);
// The message for the first destination of a set that lies inside its
// source, or "" when none does: such a set is refused where it is stored.
std::string destinationInsideSourceMessage(const ProtectedSet& set);

}  // namespace sorvel

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/FolderGuard.h"
#include "engine/KeptVersions.h"
#include "engine/PassContext.h"
#include "platform/FileSystem.h"

namespace sorvel {

// Deletes orphans at a destination with the orphan pass's lines: a file, or
// a folder with everything in it, innermost first. Nothing recurses and
// memory stays flat: a folder of a few entries is read whole and let go of
// while the deletion is below it (it comes back up through "..", to the very
// folder it came from), so a chain of any depth holds one folder open; a
// wide folder is held open and read piece by piece as its deletion goes on.
class OrphanTreeDeletion {
public:
    OrphanTreeDeletion(const PassContext& context, const FolderGuard& guard)
        : context_(context), guard_(guard), versions_(context.versions) {}

    // A read-only file is deleted as it is: deleting needs no write right on
    // the file itself, and its mode may be shared with a hard link elsewhere.
    // Where the run keeps versions, the file is moved into the run's versions
    // folder instead, with the same line.
    void deleteFile(const Folder& folder, const EntryInfo& entry, const std::string& path);
    // A subfolder that cannot be removed ends the deletion of its parent,
    // which then fails in turn, up to the folder handed over.
    // Where the run keeps versions, the whole folder moves into the run's
    // versions folder in one step, and the lines are those of its deletion,
    // read from where it went. A preview gives the lines and deletes nothing.
    bool deleteTree(const Folder& parent, const char* name, const std::string& path);

private:
    // One folder being deleted, and how far its deletion has got.
    struct Level {
        std::string name;  // in its parent
        FolderIdentity identity;
        std::vector<EntryInfo> entries;
        std::size_t next = 0;
        std::size_t pathSize = 0;
        bool failed = false;                  // an entry could not go: the folder stays
        std::unique_ptr<Folder> kept;          // a wide folder, held open
        std::unique_ptr<FolderReader> reader;  // ... and read on as it goes
    };
    enum class Opened { Yes, Guarded, No };
    // How many entries of a folder are read before it counts as wide.
    static constexpr std::size_t ReadWhole = 4096;

    bool walkTree(const Folder& parent, const char* name, const std::string& path);
    bool reportTree(const Folder& parent, const char* name, const std::string& path);
    Opened open(const Folder& parent, const std::string& name, Folder& folder,
                Level& level) const;
    static bool nextEntry(Level& level, EntryInfo& entry);
    bool removeFolder(const Folder& parent, const char* name, const std::string& path);

    const PassContext& context_;
    const FolderGuard& guard_;
    KeptVersions* versions_;
    bool reporting_ = false;  // the lines only: the tree is kept or previewed
};

}  // namespace sorvel

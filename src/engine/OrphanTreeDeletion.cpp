/*
 * Deletes orphaned files and whole folder trees at a destination, or, while reporting, only writes
 * the lines their deletion would give. walkTree keeps a stack of Levels instead of recursing: open
 * reads a folder's entries, nextEntry hands them out, files go to deleteFile, subfolders are
 * pushed, and a finished level is popped and its folder removed from its parent. Going up, the
 * parent is reopened through the finished folder and checked against the identity recorded on the
 * way down. deleteTree picks between a preview, a move into kept versions, and real deletion.
 */
#include "engine/OrphanTreeDeletion.h"

#include <utility>

namespace sorvel {

namespace {

// These must never be walked as entries: ".." would lead the walk out of the tree being deleted.
bool isDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

}  // namespace

void OrphanTreeDeletion::deleteFile(const Folder& folder, const EntryInfo& entry,
                                    const std::string& path) {
    const char* name = entry.name.c_str();
    // A file that is only reported (its tree was already moved into the versions folder) or
    // previewed counts as kept without moving anything; otherwise keepEntry moves it, and if that
    // fails the file falls through to a real deletion.
    bool kept = versions_ != nullptr && (reporting_ || context_.preview);
    if (versions_ != nullptr && !kept) {
        kept = versions_->keepEntry(folder, name, path) == KeptVersions::Result::Kept;
        if (!kept)
            context_.log("Not kept (other file system): " + path);
    }
    Status deleted;
    // deleteFileAt runs only when nothing before it holds, so deleted's error is read only after a
    // deletion was actually tried.
    if (kept || reporting_ || context_.preview || (deleted = deleteFileAt(folder, name))) {
        // Files reported from a moved tree are counted here too, one by one.
        if (kept)
            versions_->countDeleted();
        context_.host.noteAction(EngineAction::FileDeleted);
        if (context_.fileDetail())
            context_.log("Deleted orphaned file " + path);
    } else {
        context_.log("Error deleting orphaned file " + path + errorReason(deleted.error()));
    }
}

// Opens a folder of an orphaned tree and reads what it holds.
OrphanTreeDeletion::Opened OrphanTreeDeletion::open(const Folder& parent, const std::string& name,
                                                    Folder& folder, Level& level) const {
    // On No the caller still tries to remove the folder by name.
    if (!Folder::openAt(parent, name.c_str(), folder))
        return Opened::No;
    EntryInfo info;
    // The source itself, or a folder of it, mounted here.
    if (!describeFolder(folder, info) || guard_.guards(identityOf(info), info.mountRoot))
        return Opened::Guarded;
    // Recorded so the walk can later confirm that the parent of a child leads back to this very
    // folder.
    level.identity = identityOf(info);
    auto reader = std::make_unique<FolderReader>(folder, false);
    EntryInfo entry;
    while (reader->next(entry) == FolderReader::Result::Entry) {
        if (isDotOrDotDot(entry.name))
            continue;
        level.entries.push_back(std::move(entry));
        // At ReadWhole entries the folder's handle and reader move into the level, leaving folder
        // empty, so callers must use level.kept instead.
        if (level.entries.size() == ReadWhole) {
            level.kept = std::make_unique<Folder>(std::move(folder));
            level.reader = std::move(reader);
            break;
        }
    }
    return Opened::Yes;
}

// The next entry of a level to delete; false when there is none.
bool OrphanTreeDeletion::nextEntry(Level& level, EntryInfo& entry) {
    // Only a wide level has a reader; a narrow level whose buffer is used up is finished.
    if (level.next == level.entries.size() && level.reader) {
        level.entries.clear();
        level.next = 0;
        EntryInfo read;
        while (level.entries.size() < ReadWhole &&
               level.reader->next(read) == FolderReader::Result::Entry) {
            if (!isDotOrDotDot(read.name))
                level.entries.push_back(std::move(read));
        }
    }
    if (level.next == level.entries.size())
        return false;
    entry = std::move(level.entries[level.next++]);
    return true;
}

bool OrphanTreeDeletion::removeFolder(const Folder& parent, const char* name,
                                      const std::string& path) {
    Status removed;
    // While reporting nothing is removed and the folder is listed as deleted.
    if (reporting_ || (removed = removeFolderAt(parent, name))) {
        context_.host.noteAction(EngineAction::FolderDeleted);
        context_.log("Deleted orphaned folder " + path);
        return true;
    }
    context_.log("Error deleting orphaned folder " + path + errorReason(removed.error()));
    return false;
}

bool OrphanTreeDeletion::deleteTree(const Folder& parent, const char* name,
                                    const std::string& path) {
    if (context_.preview)
        return reportTree(parent, name, path);
    if (versions_ != nullptr) {
        if (versions_->keepEntry(parent, name, path) == KeptVersions::Result::Kept) {
            // After the move the tree's lines are read from the versions folder; without one the
            // move still counts as done.
            const auto into = versions_->folderFor(path);
            return into == nullptr || reportTree(*into, name, path);
        }
        context_.log("Not kept (other file system): " + path);
    }
    return walkTree(parent, name, path);
}

// The lines of a tree's deletion, read where it is, deleting nothing.
bool OrphanTreeDeletion::reportTree(const Folder& parent, const char* name,
                                    const std::string& path) {
    // deleteFile and removeFolder read this flag, so it must be cleared again after the walk.
    reporting_ = true;
    const bool whole = walkTree(parent, name, path);
    reporting_ = false;
    return whole;
}

bool OrphanTreeDeletion::walkTree(const Folder& parent, const char* name,
                                  const std::string& path) {
    std::vector<Level> levels(1);
    levels[0].name = name;
    levels[0].pathSize = path.size();
    Folder current;  // the innermost folder, unless that one is kept
    switch (open(parent, levels[0].name, current, levels[0])) {
        case Opened::Guarded:
            context_.log("Error deleting orphaned folder " + path);
            return false;
        case Opened::No:
            return removeFolder(parent, name, path);
        case Opened::Yes:
            break;
    }
    std::string entryPath = path;
    EntryInfo entry;
    for (;;) {
        Level& level = levels.back();
        const Folder& here = level.kept ? *level.kept : current;
        // A failed level skips its remaining entries and goes on to removing the folder itself.
        if (!level.failed && nextEntry(level, entry)) {
            const std::size_t before = entryPath.size();
            // Keeps a root path ending in '/' from getting a doubled separator: "/" and "a" give
            // "/a".
            if (entryPath.empty() || entryPath.back() != '/')
                entryPath.push_back('/');
            entryPath += entry.name;
            if (entry.kind != EntryKind::Folder) {
                deleteFile(here, entry, entryPath);
                entryPath.resize(before);
                continue;
            }
            Level below;
            below.name = entry.name;
            below.pathSize = entryPath.size();
            Folder opened;
            const Opened result = open(here, below.name, opened, below);
            if (result == Opened::Yes) {
                levels.push_back(std::move(below));  // level and here no longer valid
                // Only a narrow child replaces current, which closes the parent's handle, so one
                // narrow folder is open at a time.
                if (!levels.back().kept)
                    current = std::move(opened);
                continue;
            }
            if (result == Opened::Guarded)
                context_.log("Error deleting orphaned folder " + entryPath);
            if (result == Opened::Guarded ||
                !removeFolder(here, below.name.c_str(), entryPath)) {
                level.failed = true;
            }
            entryPath.resize(before);
            continue;
        }
        // Everything in this folder is dealt with: the folder itself goes.
        Level done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            // The tree's handles are closed before the top folder is removed from its parent.
            done = Level();
            current = Folder();
            return removeFolder(parent, name, path);
        }
        if (!levels.back().kept) {
            // Back up to the folder the walk came from, and no other.
            Folder up;
            FolderIdentity upIdentity;
            const Folder& from = done.kept ? *done.kept : current;
            // If the folder just finished now sits under another parent, no level above is removed
            // and each gets an error line.
            if (!Folder::openParent(from, up) || !identityOf(up, upIdentity) ||
                !(upIdentity == levels.back().identity)) {
                // Moved away meanwhile: nothing more is deleted here.
                context_.log("Error deleting orphaned folder " + entryPath);
                while (!levels.empty()) {
                    entryPath.resize(levels.back().pathSize);
                    levels.pop_back();
                    context_.log("Error deleting orphaned folder " + entryPath);
                }
                return false;
            }
            current = std::move(up);
        } else {
            // The parent holds its own handle, so current is let go.
            current = Folder();
        }
        // Its own handle is closed before it is removed.
        const std::string doneName = std::move(done.name);
        // Resetting done closes a wide folder's handle and reader before the folder is removed.
        done = Level();
        const Folder& into = levels.back().kept ? *levels.back().kept : current;
        if (!removeFolder(into, doneName.c_str(), entryPath))
            levels.back().failed = true;
        // pathSize was recorded when the parent was pushed, so this cuts the path back to it.
        entryPath.resize(levels.back().pathSize);
    }
}

}  // namespace sorvel

#include "engine/CopyPass.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "engine/FolderGuard.h"
#include "engine/ListingAhead.h"

namespace sorvel {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool isDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

// The length of joinPath(folder, name), without making it.
std::size_t joinedSize(const std::string& folder, const std::string& name) {
    return folder.size() + (folder.empty() || folder.back() != '/' ? 1 : 0) + name.size();
}

// Permissions for a destination folder made after a source folder: the
// source's, so that a private folder stays private, but always writable for
// its owner so that the copy can fill it.
std::uint32_t folderPermissions(const EntryInfo& source) {
    return ((source.attributes >> 16) & 0777u) | 0700u;
}

class CopyWalker {
public:
    CopyWalker(const PassContext& context, bool includeSubfolders, const ProtectedSet& set)
        : context_(context), include_(includeSubfolders), set_(set) {}

    void run(const std::string& source, const std::string& destination) {
        Folder sourceFolder;
        if (!Folder::open(source, sourceFolder)) {
            context_.logAndWarn("Error reading source folder: ", source);
            return;
        }
        guard_.emplace(sourceFolder);
        noteDestinations();
        EntryInfo sourceInfo;
        std::uint32_t permissions = 0777;
        if (describeFolder(sourceFolder, sourceInfo).ok())
            permissions = folderPermissions(sourceInfo);
        // The destination the user named may be a link to a folder (a mounted
        // disk, say); below it nothing is followed.
        Folder destinationFolder;
        if (!Folder::open(destination, destinationFolder)) {
            if (!folderReady(createFolder(destination, permissions), destination))
                return;
            (void)Folder::open(destination, destinationFolder);
        }
        if (reachesSource(destinationFolder, destination))
            return;
        FolderIdentity own;
        if (identityOf(destinationFolder, own))
            destinations_.push_back(own);
        // From here on the rule reads only what stays as it is.
        ListingAhead ahead(context_.reading, std::move(sourceFolder), source, destination, true,
                           [this](const EntryInfo& entry, const std::string& sourceEntry,
                                  const std::string& destinationEntry) {
                               return walksInto(entry, sourceEntry, destinationEntry);
                           });
        walk(ahead, ahead.next(), destinationFolder, source, destination);
    }

private:
    // Every destination of the set that exists now: one lying inside the
    // source is never walked as part of the source, or the destinations
    // would copy each other, deeper on every run.
    void noteDestinations() {
        const int count = std::clamp(set_.destinationCount, 0, MaxDestinations);
        for (int d = 0; d < count; ++d) {
            Folder folder;
            FolderIdentity identity;
            if (Folder::open(set_.destinations[static_cast<std::size_t>(d)].str(), folder).ok() &&
                identityOf(folder, identity)) {
                destinations_.push_back(identity);
            }
        }
    }

    // Every folder exists at the destination before its walk, or the error is
    // reported and nothing below it is walked. An entry of that name that is
    // not a folder counts as existing: the copies into it then fail one by one.
    bool folderReady(Status created, const std::string& destination) {
        if (created.ok()) {
            context_.host.noteAction(EngineAction::FolderCreated);
            context_.log("Created destination folder: " + destination);
            context_.status("Creating folder " + destination, true);
            return true;
        }
        if (created.error() == EEXIST)
            return true;
        context_.logAndWarn("Error creating destination folder: ", destination);
        return false;
    }

    // A destination folder that is the source or lies above it, by whatever
    // path it was reached, is never written into.
    bool reachesSource(const Folder& destination, const std::string& path) const {
        if (!destination.isOpen() || !guard_->guards(destination))
            return false;
        context_.log("Error: destination contains the source folder: " + path);
        return true;
    }

    bool isExcluded(const std::string& sourcePath) const {
        for (int i = 0; i < set_.exclusionCount && i < MaxExclusions; ++i) {
            if (equalsIgnoringAsciiCase(sourcePath, set_.exclusions[i].view()))
                return true;
        }
        return false;
    }

    // A source subfolder that is one of the set's destinations, or that leads
    // back to the source (a bind mount inside it), is not walked.
    bool isSkippedFolder(const EntryInfo& entry) const {
        if (entry.inode == 0)
            return false;
        const FolderIdentity identity = identityOf(entry);
        return std::find(destinations_.begin(), destinations_.end(), identity) !=
                   destinations_.end() ||
               guard_->guards(identity);
    }

    // The rule both the reading and the walk go by: a source subfolder is
    // walked unless its path is too long, it is excluded, or it is one of the
    // destinations or leads back to the source.
    bool walksInto(const EntryInfo& entry, const std::string& sourceEntry,
                   const std::string& destinationEntry) const {
        return include_ && entry.kind == EntryKind::Folder &&
               sourceEntry.size() + 1 <= MaxEnginePath &&
               destinationEntry.size() <= MaxEnginePath && !isExcluded(sourceEntry + '/') &&
               !isSkippedFolder(entry);
    }

    // Walks one source folder, piece by piece, starting with its first piece.
    void walk(ListingAhead& ahead, ListingPiece piece, const Folder& destination,
              const std::string& sourcePath, const std::string& destinationPath) {
        bool swept = false;
        for (;;) {
            const Folder& source = *piece.folder;
            for (std::size_t i = 0; i < piece.entries.size(); ++i) {
                const EntryInfo& entry = piece.entries[i];
                if (piece.descends[i]) {
                    descend(ahead, destination, entry, joinPath(sourcePath, entry.name) + '/',
                            joinPath(destinationPath, entry.name));
                    continue;
                }
                if (entry.kind == EntryKind::Other || isDotOrDotDot(entry.name))
                    continue;
                if (entry.kind == EntryKind::Folder && !include_)
                    continue;
                // Most files are up to date: their paths are only measured.
                const bool folder = entry.kind == EntryKind::Folder;
                if (joinedSize(sourcePath, entry.name) + (folder ? 1 : 0) > MaxEnginePath ||
                    joinedSize(destinationPath, entry.name) > MaxEnginePath) {
                    std::string sourceEntry = joinPath(sourcePath, entry.name);
                    if (folder)
                        sourceEntry.push_back('/');
                    context_.logAndWarn("Copy error: ", sourceEntry + "-->" +
                                                            joinPath(destinationPath, entry.name));
                    continue;
                }
                // A folder that is excluded, or that is a destination.
                if (!folder)
                    update(source, destination, entry, sourcePath, destinationPath, swept);
            }
            if (piece.last) {
                if (piece.readFailed)
                    context_.logAndWarn("Error reading source folder: ", sourcePath);
                return;
            }
            piece = ahead.next();
        }
    }

    void descend(ListingAhead& ahead, const Folder& destination, const EntryInfo& entry,
                 const std::string& sourceEntry, const std::string& destinationEntry) {
        ListingPiece piece = ahead.next();
        if (piece.openFailed) {
            context_.logAndWarn("Error reading source folder: ", sourceEntry);
            return;
        }
        const char* name = entry.name.c_str();
        Folder childDestination;
        // Opening first costs nothing when the folder is there, as it is on
        // every run after the first.
        if (!Folder::openAt(destination, name, childDestination)) {
            if (!folderReady(createFolderAt(destination, name, folderPermissions(entry)),
                             destinationEntry)) {
                ahead.skip(piece);
                return;
            }
            // Made now, or by another run since the first try.
            (void)Folder::openAt(destination, name, childDestination);
        }
        if (reachesSource(childDestination, destinationEntry)) {
            ahead.skip(piece);
            return;
        }
        walk(ahead, std::move(piece), childDestination, sourceEntry, destinationEntry);
    }

    void update(const Folder& source, const Folder& destination, const EntryInfo& entry,
                const std::string& sourcePath, const std::string& destinationPath, bool& swept) {
        const char* name = entry.name.c_str();
        EntryInfo existing;
        bool found = lookupEntryAt(destination, name, existing).ok();
        if (found && sameWriteTime(existing.lastWriteTime, entry.lastWriteTime) &&
            existing.attributes == entry.attributes) {
            return;
        }
        const std::string sourceEntry = joinPath(sourcePath, entry.name);
        const std::string detail = sourceEntry + "-->" + joinPath(destinationPath, entry.name);
        context_.status("Protecting " + sourceEntry, true);
        // The copy gives the new file the source's permissions and times.
        if (!found) {
            if (copyNewFileAt(source, name, destination, name)) {
                context_.host.noteAction(EngineAction::FileCopied, entry.size);
                if (context_.fileDetail())
                    context_.log("Copied " + detail);
            } else {
                context_.logAndWarn("Copy error: ", detail);
            }
            return;
        }
        // A file being replaced may be what a copy cut short left behind;
        // its temporary file would be here too.
        if (!swept) {
            removeStaleTemporaries(destination);
            swept = true;
        }
        if (copyFileAt(source, name, destination, name)) {
            context_.host.noteAction(EngineAction::FileUpdated, entry.size);
            if (context_.fileDetail())
                context_.log("Updated: " + detail);
            return;
        }
        // A read-only file is replaced, never made writable: its mode may be
        // shared with a hard link outside the destination.
        if ((existing.attributes & AttrReadOnly) &&
            copyFileAt(source, name, destination, name, ReadOnly::Replace)) {
            context_.host.noteAction(EngineAction::FileUpdated, entry.size);
            if (context_.fileDetail())
                context_.log("Updated " + detail);
            return;
        }
        context_.logAndWarn("Update error: ", detail);
    }

    const PassContext& context_;
    bool include_;
    const ProtectedSet& set_;
    std::optional<FolderGuard> guard_;
    std::vector<FolderIdentity> destinations_;
};

}  // namespace

bool sameWriteTime(const FileTime& destination, const FileTime& source) {
    // Within one hour of the same day the calendar fields differ only in
    // minute and second, so the comparison reduces to the hour and the
    // seconds into it.
    std::int64_t destinationHour = floorDiv(destination.seconds, 3600);
    std::int64_t sourceHour = floorDiv(source.seconds, 3600);
    if (destinationHour != sourceHour)
        return false;
    std::int64_t apart =
        (destination.seconds - destinationHour * 3600) - (source.seconds - sourceHour * 3600);
    return apart > -3 && apart < 3;
}

void copyAndUpdate(const PassContext& context, const std::string& source,
                   const std::string& destination, bool includeSubfolders,
                   const ProtectedSet& set) {
    CopyWalker(context, includeSubfolders, set).run(source, destination);
}

}  // namespace sorvel

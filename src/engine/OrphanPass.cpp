#include "engine/OrphanPass.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/FolderGuard.h"
#include "engine/KeptVersions.h"
#include "engine/ListingAhead.h"
#include "engine/OrphanTreeDeletion.h"
#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// What is known of the source folder that a destination folder is compared with.
enum class SourceState {
    Listed,     // a folder: its listing, read once, decides
    NotFolder,  // the source twin is a file: nothing can exist below it
    Unknown,    // the source twin cannot be read: every entry is kept
};

enum class Presence { Present, Absent, Unknown };

// What a source folder holds, read once: the names and kinds its listing
// gives (a look-up only where the listing does not tell the kind). Whether a
// destination entry is an orphan is decided from it, instead of one look-up
// in the source per destination entry.
class SourceListing {
public:
    static SourceListing notFolder() {
        SourceListing listing;
        listing.state_ = SourceState::NotFolder;
        return listing;
    }
    static SourceListing unknown() { return SourceListing(); }
    // Reads a folder just opened; a listing that fails at any point is
    // Unknown, so that nothing below it is deleted.
    static SourceListing of(const Folder& folder) {
        SourceListing listing;
        FolderReader reader(folder, false);
        EntryInfo entry;
        for (;;) {
            switch (reader.next(entry)) {
                case FolderReader::Result::Entry:
                    listing.entries_.emplace_back(std::move(entry.name), entry.kind);
                    break;
                case FolderReader::Result::End:
                    std::sort(listing.entries_.begin(), listing.entries_.end());
                    listing.state_ = SourceState::Listed;
                    return listing;
                case FolderReader::Result::Error:
                    listing.error_ = errno;
                    listing.entries_.clear();
                    return listing;
            }
        }
    }

    SourceState state() const { return state_; }
    int error() const { return error_; }
    // True when the listing holds an entry the pass would compare: any but
    // "." and "..", folders only when subfolders are included.
    bool holdsAnything(bool includeSubfolders) const {
        for (const auto& [name, kind] : entries_) {
            if (name != "." && name != ".." && (includeSubfolders || kind != EntryKind::Folder))
                return true;
        }
        return false;
    }
    Presence lookUp(const std::string& name, EntryKind& kind) const {
        if (state_ == SourceState::NotFolder)
            return Presence::Absent;
        if (state_ == SourceState::Unknown)
            return Presence::Unknown;
        const auto it = std::lower_bound(
            entries_.begin(), entries_.end(), name,
            [](const std::pair<std::string, EntryKind>& e, const std::string& n) { return e.first < n; });
        if (it == entries_.end() || it->first != name)
            return Presence::Absent;
        kind = it->second;
        return Presence::Present;
    }

private:
    SourceState state_ = SourceState::Unknown;
    int error_ = 0;  // why the listing failed, when it did
    std::vector<std::pair<std::string, EntryKind>> entries_;  // sorted by name
};

bool isDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

class OrphanWalker {
public:
    OrphanWalker(const PassContext& context, bool includeSubfolders, const OrphanPlan* plan)
        : context_(context), include_(includeSubfolders), plan_(plan) {}

    void run(const std::string& source, const std::string& destination) {
        // The source is read once: its listing both tells whether it holds
        // anything and decides which destination entries are orphans.
        Folder sourceFolder;
        const Status opened = Folder::open(source, sourceFolder);
        const SourceListing listing =
            opened.ok() ? SourceListing::of(sourceFolder) : SourceListing::unknown();
        if (listing.state() != SourceState::Listed) {
            const int error = opened.ok() ? listing.error() : opened.error();
            context_.log("Error reading source folder, nothing deleted: " + source +
                         errorReason(error));
            return;
        }
        Folder destinationFolder;
        if (!Folder::open(destination, destinationFolder))
            return;
        guard_.emplace(sourceFolder);
        deletion_.emplace(context_, *guard_);
        destinationRoot_ = destination;
        reservedDestination_ = joinPath(destination, VersionsFolderName);
        if (guard_->guardsNamed(destinationFolder)) {
            context_.log("Error: destination contains the source folder: " + destination);
            return;
        }
        if (!listing.holdsAnything(include_)) {
            // An empty source is more often a disk that is not mounted, or a
            // folder emptied by mistake, than a wish to empty every copy.
            bool destinationEmpty = false;
            if (!holdsEntries(destinationFolder, destinationEmpty) || !destinationEmpty)
                context_.log("Source folder is empty, nothing deleted: " + source);
            return;
        }
        // What the copy pass found: only its candidates are looked at again,
        // and the folders it did not walk are walked here.
        if (plan_ != nullptr && plan_->usable()) {
            carryOut(plan_->root, destinationFolder, sourceFolder, source, destination);
            return;
        }
        // Names and kinds are all the comparison needs of the destination,
        // and the guard its folders' identities.
        ListingAhead ahead(mode(), std::move(destinationFolder), destination, source,
                           ListingAhead::Describe::Identities,
                           [this](const EntryInfo&, const std::string& entry, const std::string&) {
                               return readsInto(entry);
                           });
        walk(ahead, ahead.next(), sourceFolder, listing, source, destination);
    }

private:
    // The reading goes into every destination subfolder but the kept versions.
    bool readsInto(const std::string& destinationEntry) const {
        return include_ && destinationEntry != reservedDestination_;
    }

    ListingAhead::Mode mode() const {
        return context_.walkThreads() == WalkThreads::Two ? ListingAhead::Mode::Ahead
                                                          : ListingAhead::Mode::InStep;
    }

    // Carries out the plan for one destination folder, in its listing's
    // order: a candidate whose source twin is still absent goes, as the walk
    // below would delete it; a folder the copy pass walked is carried out in
    // turn; one it did not walk is walked here.
    void carryOut(int index, const Folder& destination, const Folder& source,
                  const std::string& sourcePath, const std::string& destinationPath) {
        for (const OrphanPlan::Item& item : plan_->folders[static_cast<std::size_t>(index)].items) {
            const char* name = item.name.c_str();
            const std::string destinationEntry = joinPath(destinationPath, item.name);
            const std::string sourceEntry = joinPath(sourcePath, item.name);
            switch (item.what) {
                case OrphanPlan::Item::What::Candidate: {
                    // There now, or not to be told: it stays.
                    EntryInfo twin;
                    if (lookupEntryAt(source, name, twin).error() != ENOENT)
                        break;
                    if (item.kind == EntryKind::Folder) {
                        context_.status("Deleting orphaned folder " + destinationEntry, false);
                        (void)deletion_->deleteTree(destination, name, destinationEntry);
                    } else if (!isLiveTemporary(name)) {
                        context_.status("Deleting orphaned file " + destinationEntry, false);
                        EntryInfo entry;
                        entry.name = item.name;
                        entry.kind = item.kind;
                        deletion_->deleteFile(destination, entry, destinationEntry);
                    }
                    break;
                }
                case OrphanPlan::Item::What::Walked: {
                    Folder below;
                    if (!Folder::openAt(destination, name, below) ||
                        reachesSource(below, nullptr, destinationEntry))
                        break;
                    Folder sourceBelow;
                    const Status opened = Folder::openAt(source, name, sourceBelow);
                    if (opened) {
                        carryOut(item.folder, below, sourceBelow, sourceEntry, destinationEntry);
                    } else if (opened.error() == ENOTDIR) {
                        walkBelow(destination, source, item.name, sourceEntry, destinationEntry);
                    }
                    break;
                }
                case OrphanPlan::Item::What::AsBefore:
                    walkBelow(destination, source, item.name, sourceEntry, destinationEntry);
                    break;
            }
        }
    }

    // Walks one destination subfolder whose source twin exists, as the walk
    // of the whole destination would.
    void walkBelow(const Folder& destination, const Folder& source, const std::string& name,
                   const std::string& sourceEntry, const std::string& destinationEntry) {
        EntryInfo twin;
        Folder below;
        if (!lookupEntryAt(source, name.c_str(), twin) ||
            !Folder::openAt(destination, name.c_str(), below) ||
            reachesSource(below, nullptr, destinationEntry))
            return;
        ListingAhead ahead(mode(), std::move(below), destinationEntry, sourceEntry,
                           ListingAhead::Describe::Identities,
                           [this](const EntryInfo&, const std::string& entry, const std::string&) {
                               return readsInto(entry);
                           });
        ListingPiece piece = ahead.next();
        Folder childSource;
        const SourceListing childListing = twinListing(source, twin.kind, name.c_str(), childSource);
        walk(ahead, std::move(piece), childSource, childListing, sourceEntry, destinationEntry);
    }

    // What a source twin of a destination folder holds: a file holds nothing,
    // a folder its listing; anything else keeps every entry.
    static SourceListing twinListing(const Folder& source, EntryKind twin, const char* name,
                                     Folder& opened) {
        if (twin == EntryKind::File)
            return SourceListing::notFolder();
        if (twin != EntryKind::Folder)
            return SourceListing::unknown();
        const Status status = Folder::openAt(source, name, opened);
        if (status)
            return SourceListing::of(opened);
        return status.error() == ENOTDIR ? SourceListing::notFolder() : SourceListing::unknown();
    }

    // Reads a folder far enough to tell whether it holds anything this pass
    // would compare; false when it cannot be read.
    bool holdsEntries(const Folder& folder, bool& empty) const {
        FolderReader reader(folder, false);
        EntryInfo entry;
        for (;;) {
            switch (reader.next(entry)) {
                case FolderReader::Result::Entry:
                    if (isDotOrDotDot(entry.name) || (entry.kind == EntryKind::Folder && !include_) ||
                        entry.name == VersionsFolderName)
                        continue;
                    empty = false;
                    return true;
                case FolderReader::Result::End:
                    empty = true;
                    return true;
                case FolderReader::Result::Error:
                    return false;
            }
        }
    }

    // A destination folder that is the source, lies above it or is a folder
    // of the source mounted here, by whatever path it was reached, is never
    // walked for deletions. Its identity is used where it is known already.
    bool reachesSource(const Folder& destination, const ListingPiece* described,
                       const std::string& path) const {
        const bool guarded =
            described != nullptr
                ? guard_->guards(FolderIdentity{described->device, described->inode},
                                 described->mountRoot)
                : guard_->guards(destination);
        if (!guarded)
            return false;
        context_.log("Error: destination contains the source folder: " + path);
        return true;
    }

    // Walks one destination folder, piece by piece, starting with its first
    // piece. The reading goes into every subfolder; those that are not
    // walked here are skipped.
    void walk(ListingAhead& ahead, ListingPiece piece, const Folder& source,
              const SourceListing& listing, const std::string& sourcePath,
              const std::string& destinationPath) {
        EntryKind twin = EntryKind::Other;
        // The kept versions at the destination's top are never orphans.
        const bool top = destinationPath.size() == destinationRoot_.size();
        for (;;) {
            const Folder& destination = *piece.folder;
            for (std::size_t i = 0; i < piece.entries.size(); ++i) {
                const EntryInfo& entry = piece.entries[i];
                if (isDotOrDotDot(entry.name))
                    continue;
                if (top && entry.name == VersionsFolderName) {
                    if (piece.descends[i])
                        ahead.skip(ahead.next());
                    continue;
                }
                const char* name = entry.name.c_str();
                if (entry.kind == EntryKind::Folder) {
                    if (!include_)
                        continue;
                    std::string destinationEntry = joinPath(destinationPath, entry.name);
                    Presence presence = listing.lookUp(entry.name, twin);
                    if (presence == Presence::Present) {
                        descend(ahead, source, listing.state(), twin, name,
                                joinPath(sourcePath, entry.name), destinationEntry);
                        continue;
                    }
                    if (presence == Presence::Absent) {
                        context_.status("Deleting orphaned folder " + destinationEntry, false);
                        (void)deletion_->deleteTree(destination, name, destinationEntry);
                    }
                    if (piece.descends[i])
                        ahead.skip(ahead.next());
                    continue;
                }
                // Another run's copy in progress is not an orphan.
                if (listing.lookUp(entry.name, twin) != Presence::Absent || isLiveTemporary(name))
                    continue;
                std::string destinationEntry = joinPath(destinationPath, entry.name);
                context_.status("Deleting orphaned file " + destinationEntry, false);
                deletion_->deleteFile(destination, entry, destinationEntry);
            }
            if (piece.last)
                return;
            piece = ahead.next();
        }
    }

    void descend(ListingAhead& ahead, const Folder& source, SourceState state, EntryKind twin,
                 const char* name, const std::string& sourceEntry,
                 const std::string& destinationEntry) {
        ListingPiece piece = ahead.next();
        assert(piece.first && piece.path == destinationEntry);
        if (piece.openFailed)
            return;
        if (reachesSource(*piece.folder, piece.identified ? &piece : nullptr, destinationEntry)) {
            ahead.skip(piece);
            return;
        }
        Folder childSource;
        // A source twin that is a link or something else keeps everything.
        const SourceListing childListing =
            twin == EntryKind::Folder && state != SourceState::Listed
                ? SourceListing::unknown()
                : twinListing(source, twin, name, childSource);
        walk(ahead, std::move(piece), childSource, childListing, sourceEntry, destinationEntry);
    }

    const PassContext& context_;
    bool include_;
    const OrphanPlan* plan_;
    std::string destinationRoot_;
    std::string reservedDestination_;
    std::optional<FolderGuard> guard_;
    std::optional<OrphanTreeDeletion> deletion_;
};

}  // namespace

void removeOrphans(const PassContext& context, const std::string& source,
                   const std::string& destination, bool includeSubfolders,
                   const OrphanPlan* plan) {
    OrphanWalker(context, includeSubfolders, plan).run(source, destination);
}

}  // namespace sorvel

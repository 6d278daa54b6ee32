#include "engine/CopyPass.h"

#include <algorithm>
#include <climits>
#include <cassert>
#include <memory>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "engine/CopiesAhead.h"
#include "engine/DestinationNames.h"
#include "engine/FolderGuard.h"
#include "engine/KeptVersions.h"
#include "engine/ListingAhead.h"
#include "store/SetRules.h"

namespace sorvel {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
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
    CopyWalker(const PassContext& context, bool includeSubfolders, const ProtectedSet& set,
               OrphanPlan* plan)
        : context_(context), include_(includeSubfolders), set_(set), plan_(plan), out_(context) {}

    void run(const std::string& source, const std::string& destination) {
        Folder sourceFolder;
        if (const Status opened = Folder::open(source, sourceFolder); !opened) {
            out_.logAndWarn("Error reading source folder: ", source, opened.error());
            return;
        }
        guard_.emplace(sourceFolder);
        noteDestinations();
        destinationRoot_ = destination;
        reservedSource_ = joinPath(source, VersionsFolderName);
        EntryInfo sourceInfo;
        std::uint32_t permissions = 0777;
        if (describeFolder(sourceFolder, sourceInfo).ok())
            permissions = folderPermissions(sourceInfo);
        // The destination the user named may be a link to a folder (a mounted
        // disk, say); below it nothing is followed.
        auto destinationFolder = std::make_shared<Folder>();
        bool made = false;
        if (!Folder::open(destination, *destinationFolder)) {
            // A preview makes nothing: the folder is as good as made, and empty.
            if (!folderReady(context_.preview ? Status::success()
                                              : createFolder(destination, permissions),
                             destination))
                return;
            made = true;
            (void)Folder::open(destination, *destinationFolder);
        }
        if (reachesSource(*destinationFolder, destination, true))
            return;
        FolderIdentity own;
        if (identityOf(*destinationFolder, own))
            destinations_.push_back(own);
        // From here on the rule reads only what stays as it is.
        ListingAhead ahead(context_.walkThreads() == WalkThreads::Two ? ListingAhead::Mode::Ahead
                                                                : ListingAhead::Mode::InStep,
                           std::move(sourceFolder), source, destination,
                           ListingAhead::Describe::Entries,
                           [this](const EntryInfo& entry, const std::string& sourceEntry,
                                  const std::string& destinationEntry) {
                               return walksInto(entry, sourceEntry, destinationEntry);
                           });
        const int root = walk(ahead, ahead.next(), destinationFolder, source, destination, made);
        if (plan_ != nullptr && !plan_->abandoned && !result_.stoppedAtReplacement)
            plan_->root = root;
        out_.finish();
    }

    const CopyResult& result() const { return result_; }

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
            out_.note(EngineAction::FolderCreated);
            out_.log("Created destination folder: " + destination);
            out_.status("Creating folder " + destination, true);
            return true;
        }
        if (created.error() == EEXIST)
            return true;
        out_.logAndWarn("Error creating destination folder: ", destination, created.error());
        return false;
    }

    // A destination folder that is the source or lies above it, by whatever
    // path it was reached, is never written into.
    bool reachesSource(const Folder& destination, const std::string& path, bool named = false) {
        if (!destination.isOpen() ||
            !(named ? guard_->guardsNamed(destination) : guard_->guards(destination)))
            return false;
        out_.log("Error: destination contains the source folder: " + path);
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
        return include_ && entry.kind == EntryKind::Folder && sourceEntry != reservedSource_ &&
               sourceEntry.size() + 1 <= MaxEnginePath &&
               destinationEntry.size() <= MaxEnginePath && !isExcluded(sourceEntry + '/') &&
               !isSkippedFolder(entry);
    }

    // Walks one source folder, piece by piece, starting with its first piece.
    // Gives the orphan plan's folder for its destination folder, or -1 when
    // the orphan pass is to walk that folder itself.
    int walk(ListingAhead& ahead, ListingPiece piece,
             const std::shared_ptr<const Folder>& destination, const std::string& sourcePath,
             const std::string& destinationPath, bool made) {
        // One listing of the destination folder tells which source entries
        // are new there (no look-up needed) and finds what a copy cut short
        // by a crash left; a folder made just now holds nothing yet.
        DestinationNames names;
        const bool listed =
            made || names.read(*destination, piece.folder.get(), !context_.preview);
        // The kept versions at the destination's top are no part of the mirror.
        const bool top = destinationPath.size() == destinationRoot_.size();
        std::vector<std::pair<std::string, int>> walked;  // subfolders and their plans
        for (;;) {
            for (std::size_t i = 0; i < piece.entries.size(); ++i) {
                const EntryInfo& entry = piece.entries[i];
                if (top && entry.name == VersionsFolderName) {
                    if (listed)
                        (void)names.matched(entry.name);
                    out_.log("Skipped reserved name: " + joinPath(sourcePath, entry.name));
                    continue;
                }
                // Unlisted, the destination may hold anything.
                const bool twin = !listed || names.matched(entry.name);
                if (piece.descends[i]) {
                    const int below =
                        descend(ahead, *destination, entry, joinPath(sourcePath, entry.name) + '/',
                                joinPath(destinationPath, entry.name));
                    if (result_.stoppedAtReplacement)
                        return -1;
                    if (plan_ != nullptr)
                        walked.emplace_back(entry.name, below);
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
                    out_.logAndWarn("Copy error: ",
                                    sourceEntry + "-->" + joinPath(destinationPath, entry.name),
                                    ENAMETOOLONG);
                    continue;
                }
                // A folder that is excluded, or that is a destination.
                if (!folder) {
                    update(piece.folder, destination, twin, entry, sourcePath, destinationPath);
                    if (result_.stoppedAtReplacement)
                        return -1;
                }
            }
            if (piece.last) {
                if (piece.readFailed) {
                    out_.logAndWarn("Error reading source folder: ", sourcePath, piece.error);
                    return -1;  // the source's listing is not whole
                }
                return listed ? plan(names, walked, top) : -1;
            }
            piece = ahead.next();
        }
    }

    // The orphan plan's folder for a destination folder walked whole: its
    // entries that no source entry matched, and its subfolders, in its
    // listing's order. Folders only when subfolders are included, as the
    // orphan pass goes.
    int plan(const DestinationNames& names, std::vector<std::pair<std::string, int>>& walked,
             bool top) {
        if (plan_ == nullptr || plan_->abandoned)
            return -1;
        std::sort(walked.begin(), walked.end());
        OrphanPlan::PlannedFolder folder;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool isFolder = names.kind(i) == EntryKind::Folder;
            if ((isFolder && !include_) || (top && names.name(i) == VersionsFolderName))
                continue;
            OrphanPlan::Item item;
            item.name = std::string(names.name(i));
            item.kind = names.kind(i);
            if (!names.hasTwin(i)) {
                item.what = OrphanPlan::Item::What::Candidate;
            } else if (!isFolder) {
                continue;  // a file with its twin: nothing for the orphan pass
            } else {
                const auto it = std::lower_bound(walked.begin(), walked.end(),
                                                 std::make_pair(item.name, INT_MIN));
                const int below = it != walked.end() && it->first == item.name ? it->second : -1;
                if (below >= 0 && plan_->folders[static_cast<std::size_t>(below)].items.empty())
                    continue;  // walked, and nothing below it for the orphan pass
                item.what = below >= 0 ? OrphanPlan::Item::What::Walked
                                       : OrphanPlan::Item::What::AsBefore;
                item.folder = below;
            }
            if (!plan_->note(item))
                return -1;
            folder.items.push_back(std::move(item));
        }
        plan_->folders.push_back(std::move(folder));
        return static_cast<int>(plan_->folders.size()) - 1;
    }

    int descend(ListingAhead& ahead, const Folder& destination, const EntryInfo& entry,
                const std::string& sourceEntry, const std::string& destinationEntry) {
        ListingPiece piece = ahead.next();
        assert(piece.first && piece.path + '/' == sourceEntry);
        if (piece.openFailed) {
            out_.logAndWarn("Error reading source folder: ", sourceEntry, piece.error);
            return -1;
        }
        const char* name = entry.name.c_str();
        // Copies still running keep the folder open after its walk.
        auto childDestination = std::make_shared<Folder>();
        bool made = false;
        // Opening first costs nothing when the folder is there, as it is on
        // every run after the first.
        if (!Folder::openAt(destination, name, *childDestination)) {
            const Status created = context_.preview
                                       ? Status::success()
                                       : createFolderAt(destination, name, folderPermissions(entry));
            if (!folderReady(created, destinationEntry)) {
                ahead.skip(piece);
                return -1;
            }
            made = created.ok();
            // Made now, or by another run since the first try.
            (void)Folder::openAt(destination, name, *childDestination);
        }
        if (reachesSource(*childDestination, destinationEntry)) {
            ahead.skip(piece);
            return -1;
        }
        return walk(ahead, std::move(piece), childDestination, sourceEntry, destinationEntry, made);
    }

    void update(const std::shared_ptr<const Folder>& source,
                const std::shared_ptr<const Folder>& destination, bool twin,
                const EntryInfo& entry, const std::string& sourcePath,
                const std::string& destinationPath) {
        EntryInfo existing;
        // Only a name the destination's listing holds is looked up there.
        const bool found = twin && lookupEntryAt(*destination, entry.name.c_str(), existing).ok();
        if (found && existing.kind != EntryKind::Folder)
            ++result_.destinationFiles;
        // A copy cut short by a power cut can have the source's times: its
        // size tells it apart.
        if (found && sameWriteTime(existing.lastWriteTime, entry.lastWriteTime) &&
            existing.attributes == entry.attributes && existing.size == entry.size) {
            return;
        }
        if (found) {
            ++result_.replacements;
            // A run that may be held replaces nothing before it knows.
            if (context_.replacements == Replacements::StopAtFirst) {
                result_.stoppedAtReplacement = true;
                return;
            }
            if (context_.replacements == Replacements::Skip)
                return;
        }
        const std::string sourceEntry = joinPath(sourcePath, entry.name);
        out_.status("Protecting " + sourceEntry, true);
        // The copy gives the new file the source's permissions and times.
        auto file = std::make_unique<FileCopy>();
        file->source = source;
        file->destination = destination;
        file->name = entry.name;
        file->detail = sourceEntry + "-->" + joinPath(destinationPath, entry.name);
        file->sourceSize = sourceEntry.size();
        file->size = entry.size;
        file->replace = found;
        file->readOnly = (existing.attributes & AttrReadOnly) != 0;
        file->versions = context_.versions;
        file->preview = context_.preview;
        out_.copy(std::move(file));
    }

    const PassContext& context_;
    bool include_;
    const ProtectedSet& set_;
    std::optional<FolderGuard> guard_;
    std::vector<FolderIdentity> destinations_;
    std::string destinationRoot_;
    std::string reservedSource_;  // the source's entry of the versions folder's name
    OrphanPlan* plan_;
    CopyResult result_;
    CopiesAhead out_;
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

CopyResult copyAndUpdate(const PassContext& context, const std::string& source,
                         const std::string& destination, bool includeSubfolders,
                         const ProtectedSet& set, OrphanPlan* plan) {
    CopyWalker walker(context, includeSubfolders, set, plan);
    walker.run(source, destination);
    return walker.result();
}

}  // namespace sorvel

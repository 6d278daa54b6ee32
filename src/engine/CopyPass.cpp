#include "engine/CopyPass.h"

#include <cerrno>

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
        EntryInfo sourceInfo;
        std::uint32_t permissions = 0777;
        if (lookupEntry(source, sourceInfo).ok() && sourceInfo.kind == EntryKind::Folder) {
            permissions = folderPermissions(sourceInfo);
        }
        // The destination the user named may be a link to a folder (a mounted
        // disk, say); below it nothing is followed.
        Folder destinationFolder;
        if (!Folder::open(destination, destinationFolder)) {
            Status created = createFolder(destination, permissions);
            if (!folderReady(created, destination))
                return;
            if (created)
                (void)Folder::open(destination, destinationFolder);
        }
        Folder sourceFolder;
        if (!Folder::open(source, sourceFolder))
            return;
        EntryInfo own;
        if (describeFolder(destinationFolder, own).ok()) {
            ownDevice_ = own.device;
            ownInode_ = own.inode;
        }
        walk(sourceFolder, destinationFolder, source, destination);
    }

private:
    // Every folder exists at the destination before its walk, or the error is
    // reported and nothing below it is walked. An entry of that name that is
    // not a folder counts as existing: the copies into it then fail one by one.
    bool folderReady(Status created, const std::string& destination) {
        if (created.ok()) {
            context_.log("Created destination folder: " + destination);
            context_.status("Creating folder " + destination, true);
            return true;
        }
        if (created.error() == EEXIST)
            return true;
        context_.logAndWarn("Error creating destination folder: ", destination);
        return false;
    }

    bool isExcluded(const std::string& sourcePath) const {
        for (int i = 0; i < set_.exclusionCount && i < MaxExclusions; ++i) {
            if (equalsIgnoringAsciiCase(sourcePath, set_.exclusions[i].view()))
                return true;
        }
        return false;
    }

    bool isOwnDestination(const EntryInfo& entry) const {
        return entry.inode != 0 && entry.inode == ownInode_ && entry.device == ownDevice_;
    }

    void walk(const Folder& source, const Folder& destination, const std::string& sourcePath,
              const std::string& destinationPath) {
        FolderReader reader(source);
        EntryInfo entry;
        while (reader.next(entry) == FolderReader::Result::Entry) {
            if (entry.kind == EntryKind::Other || isDotOrDotDot(entry.name))
                continue;
            if (entry.kind == EntryKind::Folder && !include_)
                continue;
            std::string sourceEntry = joinPath(sourcePath, entry.name);
            std::string destinationEntry = joinPath(destinationPath, entry.name);
            if (entry.kind == EntryKind::Folder)
                sourceEntry.push_back('/');
            if (sourceEntry.size() > MaxEnginePath || destinationEntry.size() > MaxEnginePath) {
                context_.logAndWarn("Copy error: ", sourceEntry + "-->" + destinationEntry);
                continue;
            }
            if (entry.kind == EntryKind::Folder) {
                if (isExcluded(sourceEntry) || isOwnDestination(entry))
                    continue;
                descend(source, destination, entry, sourceEntry, destinationEntry);
            } else {
                update(source, destination, entry, sourceEntry, destinationEntry);
            }
        }
    }

    void descend(const Folder& source, const Folder& destination, const EntryInfo& entry,
                 const std::string& sourceEntry, const std::string& destinationEntry) {
        const char* name = entry.name.c_str();
        Folder childDestination;
        // Opening first costs nothing when the folder is there, as it is on
        // every run after the first.
        if (!Folder::openAt(destination, name, childDestination)) {
            Status created = createFolderAt(destination, name, folderPermissions(entry));
            if (!folderReady(created, destinationEntry))
                return;
            if (created)
                (void)Folder::openAt(destination, name, childDestination);
        }
        Folder childSource;
        if (!Folder::openAt(source, name, childSource))
            return;
        walk(childSource, childDestination, sourceEntry, destinationEntry);
    }

    void update(const Folder& source, const Folder& destination, const EntryInfo& entry,
                const std::string& sourceEntry, const std::string& destinationEntry) {
        const char* name = entry.name.c_str();
        EntryInfo existing;
        bool found = lookupEntryAt(destination, name, existing).ok();
        if (found && sameWriteTime(existing.lastWriteTime, entry.lastWriteTime) &&
            existing.attributes == entry.attributes) {
            return;
        }
        const std::string detail = sourceEntry + "-->" + destinationEntry;
        context_.status("Protecting " + sourceEntry, true);
        // The copy gives the new file the source's permissions and times.
        if (!found) {
            if (copyNewFileAt(source, name, destination, name)) {
                if (context_.fileDetail())
                    context_.log("Copied " + detail);
            } else {
                context_.logAndWarn("Copy error: ", detail);
            }
            return;
        }
        if (copyFileAt(source, name, destination, name)) {
            if (context_.fileDetail())
                context_.log("Updated: " + detail);
            return;
        }
        if (existing.attributes & AttrReadOnly) {
            (void)setAttributesAt(destination, name, existing.attributes & ~AttrReadOnly);
            if (copyFileAt(source, name, destination, name)) {
                if (context_.fileDetail())
                    context_.log("Updated " + detail);
                return;
            }
        }
        context_.logAndWarn("Update error: ", detail);
    }

    const PassContext& context_;
    bool include_;
    const ProtectedSet& set_;
    std::uint64_t ownDevice_ = 0;
    std::uint64_t ownInode_ = 0;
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

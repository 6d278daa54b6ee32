#include "engine/FolderGuard.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "store/SetRules.h"

namespace sorvel {

namespace {

// A stored folder path with exactly one '/' at its end.
std::string withSlash(std::string_view path) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty() || text.back() != '/')
        text.push_back('/');
    return text;
}

// The names of the subfolders of an open folder (never links).
std::vector<std::string> subfoldersOf(const Folder& folder, bool& complete) {
    std::vector<std::string> names;
    FolderReader reader(folder, false);
    EntryInfo entry;
    for (;;) {
        switch (reader.next(entry)) {
            case FolderReader::Result::Entry:
                if (entry.kind == EntryKind::Folder && entry.name != "." && entry.name != "..")
                    names.push_back(std::move(entry.name));
                continue;
            case FolderReader::Result::End:
                return names;
            case FolderReader::Result::Error:
                complete = false;
                return names;
        }
    }
}

}  // namespace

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

SourceTree::SourceTree(const Folder& source, std::vector<FolderIdentity> excluded)
    : excluded_(std::move(excluded)) {
    if (!Folder::duplicate(source, source_))
        complete_ = false;
}

bool SourceTree::onDevice(std::uint64_t device) {
    if (!devices_) {
        devices_.emplace();
        EntryInfo info;
        if (describeFolder(source_, info))
            devices_->push_back(info.device);
        const std::string real = realPathOf(source_);
        if (!real.empty()) {
            for (std::uint64_t below : mountDevicesBelow(real))
                devices_->push_back(below);
        } else {
            devices_.reset();
            return true;  // cannot tell: may be
        }
    }
    return std::find(devices_->begin(), devices_->end(), device) != devices_->end();
}

SourceTree::Holds SourceTree::holds(const FolderIdentity& identity) {
    if (!read_)
        read();
    const auto found = folders_.find(identity);
    if (found != folders_.end())
        return found->second ? Holds::Excluded : Holds::Yes;
    return complete_ ? Holds::No : Holds::Unknown;
}

// Depth first, without recursion, one open folder a level. A folder met a
// second time (a bind mount loop inside the source) is not read again.
void SourceTree::read() {
    read_ = true;
    FolderIdentity root;
    if (!source_.isOpen() || !identityOf(source_, root)) {
        complete_ = false;
        return;
    }
    struct Level {
        Folder folder;
        std::vector<std::string> subfolders;
        std::size_t next = 0;
        bool excluded = false;
    };
    std::vector<Level> stack;
    folders_.emplace(root, false);
    Folder top;
    if (!Folder::duplicate(source_, top)) {
        complete_ = false;
        return;
    }
    std::vector<std::string> names = subfoldersOf(top, complete_);
    stack.push_back(Level{std::move(top), std::move(names), 0, false});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const std::string& name = level.subfolders[level.next++];
        Folder child;
        if (Status opened = Folder::openAt(level.folder, name.c_str(), child); !opened) {
            // Gone, or swapped for something else, since the listing.
            if (opened.error() != ENOENT && opened.error() != ENOTDIR && opened.error() != ELOOP)
                complete_ = false;
            continue;
        }
        FolderIdentity identity;
        if (!identityOf(child, identity)) {
            complete_ = false;
            continue;
        }
        const bool excluded =
            level.excluded ||
            std::find(excluded_.begin(), excluded_.end(), identity) != excluded_.end();
        if (!folders_.emplace(identity, excluded).second)
            continue;
        std::vector<std::string> below = subfoldersOf(child, complete_);
        stack.push_back(Level{std::move(child), std::move(below), 0, excluded});
    }
}

FolderGuard::FolderGuard(const Folder& source) : tree_(source) {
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
    EntryInfo info;
    // A folder that cannot be described is not known to be safe.
    if (!describeFolder(folder, info))
        return true;
    return guards(identityOf(info), info.mountRoot);
}

bool FolderGuard::guardsNamed(const Folder& folder) const {
    FolderIdentity identity;
    return !identityOf(folder, identity) || guards(identity);
}

bool FolderGuard::guards(const FolderIdentity& identity, bool mountRoot) const {
    if (guards(identity))
        return true;
    // Only a mount shows a folder of the source tree below a destination.
    if (!mountRoot || !tree_.onDevice(identity.device))
        return false;
    return tree_.holds(identity) != SourceTree::Holds::No;
}

bool liesInsideSource(const ProtectedSet& set, const std::string& destination) {
    const std::string source = withSlash(set.sourceFolder.view());
    const std::string named = withSlash(destination);
    const int exclusionCount = std::clamp(set.exclusionCount, 0, MaxExclusions);
    auto excludedByPath = [&](const std::string& path) {
        for (int e = 0; e < exclusionCount; ++e) {
            const std::string excluded =
                withSlash(set.exclusions[static_cast<std::size_t>(e)].view());
            if (path.size() >= excluded.size() &&
                equalsIgnoringAsciiCase(std::string_view(path).substr(0, excluded.size()), excluded))
                return true;
        }
        return false;
    };
    Folder sourceFolder;
    if (!Folder::open(source, sourceFolder))
        return false;  // the run reports a source it cannot read
    FolderIdentity sourceIdentity;
    if (!identityOf(sourceFolder, sourceIdentity))
        return false;
    // Excluded as the walk excludes: by its path, letter case aside.
    if (excludedByPath(named))
        return false;
    Folder folder;
    if (!Folder::open(named, folder)) {
        // Not there yet: its path alone tells.
        return named != source && named.starts_with(source);
    }
    std::vector<FolderIdentity> excluded;
    for (int e = 0; e < exclusionCount; ++e) {
        Folder excludedFolder;
        FolderIdentity identity;
        if (Folder::open(set.exclusions[static_cast<std::size_t>(e)].str(), excludedFolder) &&
            identityOf(excludedFolder, identity)) {
            excluded.push_back(identity);
        }
    }
    SourceTree tree(sourceFolder, excluded);
    const FolderGuard above(sourceFolder);
    // Up from the destination: the source above it, or a folder of the
    // source tree mounted on the way, puts it inside; an excluded folder met
    // first leaves it out of what is mirrored. A folder above the source
    // ends the climb: nothing above it lies inside the source.
    bool excludedOnTheWay = false;
    for (int level = 0; level < 4096; ++level) {
        EntryInfo info;
        if (!describeFolder(folder, info))
            return false;
        const FolderIdentity identity = identityOf(info);
        if (identity == sourceIdentity)
            return level > 0 && !excludedOnTheWay;  // the source itself is refused as such
        if (above.guards(identity))
            return false;
        if (std::find(excluded.begin(), excluded.end(), identity) != excluded.end())
            excludedOnTheWay = true;
        if (info.mountRoot && tree.onDevice(info.device)) {
            const SourceTree::Holds holds = tree.holds(identity);
            if (holds == SourceTree::Holds::Yes)
                return !excludedOnTheWay;
            if (holds == SourceTree::Holds::Excluded)
                return false;
        }
        Folder up;
        if (!Folder::openParent(folder, up))
            return false;
        FolderIdentity parent;
        if (!identityOf(up, parent) || parent == identity)
            return false;  // the root
        folder = std::move(up);
    }
    return false;
}

std::string destinationInsideSourceMessage(const ProtectedSet& set) {
    const int count = std::clamp(set.destinationCount, 0, MaxDestinations);
    for (int d = 0; d < count; ++d) {
        const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        if (liesInsideSource(set, destination))
            return "Error: destination lies inside the source folder: " + destination;
    }
    return std::string();
}

}  // namespace sorvel

#include "engine/ListingAhead.h"

#include <cerrno>
#include <utility>

namespace sorvel {

// One folder being read: its handle, its reader, where the reading stands.
struct ListingAhead::Level {
    std::shared_ptr<const Folder> parent;  // a subfolder is opened when its reading starts
    std::string name;
    std::shared_ptr<const Folder> folder;
    std::unique_ptr<FolderReader> reader;  // none when the folder could not be opened
    std::string path;
    std::string twinPath;
    bool started = false;
    int openError = 0;
};

ListingAhead::ListingAhead(Mode mode, Folder root, std::string path, std::string twinPath,
                           Describe describe, Rule rule)
    : rule_(std::move(rule)), describe_(describe == Describe::Entries) {
    Level level;
    level.folder = std::make_shared<const Folder>(std::move(root));
    level.reader = std::make_unique<FolderReader>(*level.folder, describe_);
    level.path = std::move(path);
    level.twinPath = std::move(twinPath);
    stack_.push_back(std::move(level));
    if (mode == Mode::Ahead) {
        ahead_ = true;  // set before the helper starts, which reads it
        try {
            helper_ = std::thread([this] { readAhead(); });
        } catch (const std::system_error&) {
            ahead_ = false;  // no thread to be had: the walk reads for itself
        }
    }
}

ListingAhead::~ListingAhead() {
    if (!ahead_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    helper_.join();
}

// Reads the next piece in walk order; false when the whole tree has been read.
bool ListingAhead::produce(ListingPiece& piece) {
    if (stack_.empty())
        return false;
    Level& level = stack_.back();
    piece.first = !level.started;
    if (!level.started && level.parent) {
        // Opened only now, as the walk comes to it: reading in step, the
        // handles are taken in the walk's own order.
        Folder opened;
        const Status status = Folder::openAt(*level.parent, level.name.c_str(), opened);
        level.openError = status.error();
        if (status) {
            level.folder = std::make_shared<const Folder>(std::move(opened));
            level.reader = std::make_unique<FolderReader>(*level.folder, describe_);
        }
        level.parent.reset();
    }
    level.started = true;
    piece.folder = level.folder;
    piece.path = level.path;
    if (!level.reader) {
        piece.openFailed = true;
        piece.error = level.openError;
        piece.last = true;
        stack_.pop_back();
        return true;
    }
    if (piece.first && !describe_) {
        EntryInfo info;
        if (describeFolder(*level.folder, info)) {
            piece.identified = true;
            piece.device = info.device;
            piece.inode = info.inode;
            piece.mountRoot = info.mountRoot;
        }
    }
    const bool describeFiles = !ahead_ || !walkWaiting_.load(std::memory_order_relaxed);
    piece.described = !describe_ || describeFiles;
    EntryInfo entry;
    while (piece.entries.size() < PieceEntries) {
        const FolderReader::Result result = level.reader->next(entry, describeFiles);
        if (result != FolderReader::Result::Entry) {
            piece.last = true;
            piece.readFailed = result == FolderReader::Result::Error;
            if (piece.readFailed)
                piece.error = errno;
            stack_.pop_back();
            return true;
        }
        const bool isFolder = entry.kind == EntryKind::Folder && entry.name != "." &&
                              entry.name != "..";
        std::string childPath;
        std::string childTwin;
        bool descends = false;
        if (isFolder) {
            childPath = joinPath(level.path, entry.name);
            childTwin = joinPath(level.twinPath, entry.name);
            descends = rule_(entry, childPath, childTwin);
        }
        piece.entries.push_back(std::move(entry));
        piece.descends.push_back(descends ? 1 : 0);
        if (descends) {
            // The folder's pieces come next; this one ends here.
            Level child;
            child.parent = level.folder;
            child.name = piece.entries.back().name;
            child.path = std::move(childPath);
            child.twinPath = std::move(childTwin);
            stack_.push_back(std::move(child));  // level is no longer valid
            return true;
        }
    }
    return true;
}

void ListingAhead::readAhead() {
    for (;;) {
        ListingPiece piece;
        const bool more = produce(piece);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!more) {
            finished_ = true;
            changed_.notify_all();
            return;
        }
        // Never more than a bounded number of entries ahead, so that memory
        // stays flat however large the tree; one piece is always let through.
        changed_.wait(lock, [this] {
            return stopping_ || queue_.empty() || queuedEntries_ < MaxEntriesAhead;
        });
        if (stopping_)
            return;
        const bool wasEmpty = queue_.empty();
        queuedEntries_ += piece.entries.size();
        queue_.push_back(std::move(piece));
        if (wasEmpty)
            changed_.notify_all();
    }
}

ListingPiece ListingAhead::next() {
    ListingPiece piece;
    if (!ahead_) {
        if (!produce(piece))
            piece.last = true;
        return piece;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty() && !finished_) {
            walkWaiting_.store(true, std::memory_order_relaxed);
            changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
            walkWaiting_.store(false, std::memory_order_relaxed);
        }
        if (queue_.empty()) {
            piece.last = true;
            return piece;
        }
        const bool wasFull = queuedEntries_ >= MaxEntriesAhead;
        piece = std::move(queue_.front());
        queue_.pop_front();
        queuedEntries_ -= piece.entries.size();
        if (wasFull && queuedEntries_ < MaxEntriesAhead)
            changed_.notify_all();
    }
    if (!piece.described)
        describeFiles(piece);
    return piece;
}

// Looks up the entries the reading left undescribed, as the reader would
// have: one that is gone since the listing is dropped, one that cannot be
// looked up keeps what the listing told of it.
void ListingAhead::describeFiles(ListingPiece& piece) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < piece.entries.size(); ++i) {
        EntryInfo& entry = piece.entries[i];
        if (entry.kind != EntryKind::Folder &&
            lookupEntryAt(*piece.folder, entry.name.c_str(), entry).error() == ENOENT) {
            continue;
        }
        if (kept != i) {
            piece.entries[kept] = std::move(entry);
            piece.descends[kept] = piece.descends[i];
        }
        ++kept;
    }
    piece.entries.resize(kept);
    piece.descends.resize(kept);
    piece.described = true;
}

void ListingAhead::skip(const ListingPiece& first) {
    const ListingPiece* piece = &first;
    ListingPiece taken;
    for (;;) {
        for (std::size_t i = 0; i < piece->descends.size(); ++i) {
            if (piece->descends[i])
                skip(next());
        }
        if (piece->last)
            return;
        taken = next();
        piece = &taken;
    }
}

}  // namespace sorvel

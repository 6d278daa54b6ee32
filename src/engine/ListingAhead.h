#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

// Part of one folder's listing, as the walk takes it. A folder comes as one
// or more pieces; a piece ends at the end of the listing, after PieceEntries
// entries, or right after an entry the walk goes into, whose own pieces (and
// those of everything below it) follow before the folder's next piece.
struct ListingPiece {
    std::shared_ptr<const Folder> folder;  // the folder listed, shared by its pieces
    std::string path;                      // its path, as the walk names it (a check)
    std::vector<EntryInfo> entries;        // in listing order
    std::vector<char> descends;            // per entry: the walk goes into it
    bool first = false;                    // the folder's first piece
    bool last = false;                     // the folder's last piece
    bool openFailed = false;               // the folder could not be opened (first and last)
    bool readFailed = false;               // the listing stopped with an error (last)
    int error = 0;                         // ... and the system's error, when known
    bool described = true;                 // false: only folders are described yet
    bool identified = false;               // device and inode tell the folder's identity
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool mountRoot = false;                // the folder is the root of a mount
};

// Reads a tree in the order a depth-first walk visits it, so that the walk
// itself only decides and acts. With Mode::Ahead a helper thread lists (and
// with describe, looks up) the folders ahead of the walk, at most a bounded
// number of entries ahead: the walk on one core, the reading on the other.
// With Mode::InStep each piece is read when the walk asks for it. Both give
// the same pieces in the same order, so the walk's lines are the same.
//
// Which subfolders are read is decided by the walk's rule, called (on the
// helper thread with Mode::Ahead) with the entry and its path on both sides
// of the walk; the rule may only read what does not change during the walk.
// Every entry the rule went into is either walked (its pieces taken with
// next()) or skipped with skip(), in order.
class ListingAhead {
public:
    enum class Mode { InStep, Ahead };
    // What is told of the entries beyond names and kinds: their attributes,
    // times and identities, or only the identity of each folder read.
    enum class Describe { Entries, Identities };
    using Rule = std::function<bool(const EntryInfo& entry, const std::string& path,
                                    const std::string& twinPath)>;

    static constexpr std::size_t PieceEntries = 256;
    static constexpr std::size_t MaxEntriesAhead = 2048;

    // Lists root (already open) and, by the rule, the folders below it. path
    // names root on the listed side, twinPath the same folder on the other.
    ListingAhead(Mode mode, Folder root, std::string path, std::string twinPath, Describe describe,
                 Rule rule);
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // The next piece in walk order. Called past the end, gives an empty last piece.
    ListingPiece next();
    // Takes and drops, with everything below it, the folder whose first
    // piece this is (taken from next()).
    void skip(const ListingPiece& first);

private:
    struct Level;
    bool produce(ListingPiece& piece);
    static void describeFiles(ListingPiece& piece);
    void readAhead();

    Rule rule_;
    bool describe_;  // entries are described, not only folders identified
    std::vector<Level> stack_;  // the folders being read, outermost first

    // Mode::Ahead: pieces read but not taken yet.
    bool ahead_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ListingPiece> queue_;
    std::size_t queuedEntries_ = 0;
    bool finished_ = false;  // the helper read everything
    // The walk is waiting for the reading: the next pieces leave describing
    // their files to the walk, so that the work evens out over both threads.
    std::atomic<bool> walkWaiting_{false};
    bool stopping_ = false;  // the walk no longer takes pieces
    std::thread helper_;
};

}  // namespace sorvel

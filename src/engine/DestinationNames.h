#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

// The names in one destination folder, read once as the copy pass comes to
// it: a source entry whose name is not among them is new there and needs no
// look-up, and the names no source entry matched are the orphan pass's
// candidates. The names lie end to end in one buffer, so that a folder of
// 200,000 entries costs a few megabytes, not a string each.
class DestinationNames {
public:
    // A folder holding more than this is not kept: memory stays flat.
    static constexpr std::size_t MaxEntries = 65536;
    static constexpr std::size_t MaxBytes = 4 << 20;

    // Reads the folder's names, removing on the way the temporary files of
    // copies whose process has ended (never a name the source folder, when
    // given, holds too). False when the folder cannot be read to its end,
    // or holds more than the bounds above: then nothing is known of it.
    // With sweep off (a preview), nothing is removed.
    bool read(const Folder& folder, const Folder* source, bool sweep = true);
    // Notes that the source holds an entry of this name; whether the
    // listing held it too.
    bool matched(std::string_view name);

    std::size_t size() const { return entries_.size(); }
    // In listing order.
    std::string_view name(std::size_t i) const { return at(entries_[i].start); }
    EntryKind kind(std::size_t i) const { return entries_[i].kind; }
    bool hasTwin(std::size_t i) const { return entries_[i].twin; }

private:
    struct Entry {
        std::uint32_t start = 0;
        EntryKind kind = EntryKind::Other;
        bool twin = false;
    };
    std::string_view at(std::uint32_t start) const;
    // The entry of that name, or -1.
    long find(std::string_view name) const;
    std::string buffer_;
    std::vector<Entry> entries_;        // in listing order
    std::vector<std::uint32_t> sorted_;  // indexes into entries_, by name
};

}  // namespace sorvel

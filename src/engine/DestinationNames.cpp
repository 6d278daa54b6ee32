/*
 * Lists one destination folder into a single buffer of NUL-ended names, with a vector of entries
 * in listing order. A vector of indexes is then sorted by name so that find can binary-search it.
 * read must come first, because it resets all three containers. matched then marks the entries a
 * source name hit, and the unmarked ones are what name, kind and hasTwin report as orphan
 * candidates.
 */
#include "engine/DestinationNames.h"

#include <algorithm>

namespace sorvel {

bool DestinationNames::read(const Folder& folder, const Folder* source, bool sweep) {
    buffer_.clear();
    entries_.clear();
    sorted_.clear();
    FolderReader reader(folder, false);
    EntryInfo entry;
    bool tooLarge = false;
    for (;;) {
        switch (reader.next(entry)) {
            case FolderReader::Result::Entry:
                // The tooLarge test comes last, so once the bounds are passed the rest of the
                // listing is still swept for stale temporaries.
                if (entry.name == "." || entry.name == ".." ||
                    (sweep && removeIfStaleTemporary(folder, entry, source)) || tooLarge)
                    continue;
                // The byte test uses >= so that the name's ending NUL still fits under MaxBytes;
                // this also keeps every start offset within the uint32 it is stored in.
                if (entries_.size() == MaxEntries || buffer_.size() + entry.name.size() >= MaxBytes) {
                    // Read on for what a crash left, but keep nothing: the
                    // folder is looked up name by name, and its orphans are
                    // found by the orphan pass's own walk.
                    tooLarge = true;
                    buffer_.clear();
                    buffer_.shrink_to_fit();
                    entries_.clear();
                    entries_.shrink_to_fit();
                    continue;
                }
                entries_.push_back(Entry{static_cast<std::uint32_t>(buffer_.size()), entry.kind});
                buffer_.append(entry.name);
                buffer_.push_back('\0');  // names hold no NUL: it ends each
                continue;
            case FolderReader::Result::End:
                if (tooLarge)
                    return false;
                sorted_.resize(entries_.size());
                for (std::uint32_t i = 0; i < sorted_.size(); ++i)
                    sorted_[i] = i;
                // entries_ stays in listing order for name(i); only the indexes are sorted,
                // comparing the names they point at.
                std::sort(sorted_.begin(), sorted_.end(), [this](std::uint32_t a, std::uint32_t b) {
                    return at(entries_[a].start) < at(entries_[b].start);
                });
                return true;
            case FolderReader::Result::Error:
                buffer_.clear();
                entries_.clear();
                return false;
        }
    }
}

std::string_view DestinationNames::at(std::uint32_t start) const {
    return std::string_view(buffer_.data() + start);
}

long DestinationNames::find(std::string_view name) const {
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                                     [this](std::uint32_t index, std::string_view wanted) {
                                         return at(entries_[index].start) < wanted;
                                     });
    if (it == sorted_.end() || at(entries_[*it].start) != name)
        return -1;
    return static_cast<long>(*it);
}

// After a failed read entries_ and sorted_ are empty, so every name comes back false.
bool DestinationNames::matched(std::string_view name) {
    const long i = find(name);
    if (i < 0)
        return false;
    entries_[static_cast<std::size_t>(i)].twin = true;
    return true;
}

}  // namespace sorvel

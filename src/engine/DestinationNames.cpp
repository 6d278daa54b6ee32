#include "engine/DestinationNames.h"

#include <algorithm>

namespace sorvel {

bool DestinationNames::read(const Folder& folder, const Folder* source) {
    buffer_.clear();
    starts_.clear();
    FolderReader reader(folder, false);
    EntryInfo entry;
    for (;;) {
        switch (reader.next(entry)) {
            case FolderReader::Result::Entry:
                if (entry.name == "." || entry.name == ".." ||
                    removeIfStaleTemporary(folder, entry, source))
                    continue;
                starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
                buffer_.append(entry.name);
                buffer_.push_back('\0');  // names hold no NUL: it ends each
                continue;
            case FolderReader::Result::End:
                std::sort(starts_.begin(), starts_.end(),
                          [this](std::uint32_t a, std::uint32_t b) { return at(a) < at(b); });
                return true;
            case FolderReader::Result::Error:
                buffer_.clear();
                starts_.clear();
                return false;
        }
    }
}

std::string_view DestinationNames::at(std::uint32_t index) const {
    return std::string_view(buffer_.data() + index);
}

bool DestinationNames::holds(std::string_view name) const {
    const auto it = std::lower_bound(
        starts_.begin(), starts_.end(), name,
        [this](std::uint32_t start, std::string_view wanted) { return at(start) < wanted; });
    return it != starts_.end() && at(*it) == name;
}

}  // namespace sorvel

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

// The names in one destination folder, read once as the copy pass comes to
// it: a source entry whose name is not among them is new there and needs no
// look-up. The names lie end to end in one buffer, so that a folder of
// 200,000 entries costs a few megabytes, not a string each.
class DestinationNames {
public:
    // Reads the folder's names, removing on the way the temporary files of
    // copies whose process has ended (never a name the source folder, when
    // given, holds too). False when the folder cannot be read to its end:
    // then nothing is known of it.
    bool read(const Folder& folder, const Folder* source);
    // Whether the listing held the name.
    bool holds(std::string_view name) const;

private:
    std::string_view at(std::uint32_t index) const;
    std::string buffer_;
    std::vector<std::uint32_t> starts_;  // sorted by the name starting there
};

}  // namespace sorvel

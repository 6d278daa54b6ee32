/*
 * Fills and reads the fixed text buffers of a set record, and keeps list counts inside their
 * arrays when entries are added or records are copied.
 */
#include "store/ProtectedSet.h"

#include <algorithm>
#include <cstring>

namespace sorvel {

bool Text::assign(std::string_view text) {
    // The size must leave a byte for the terminator, so 255 bytes is the most; the bytes after the
    // new terminator stay as they were.
    if (text.size() >= TextLength || text.find('\0') != std::string_view::npos)
        return false;
    std::memcpy(bytes_.data(), text.data(), text.size());
    bytes_[text.size()] = '\0';
    return true;
}

std::string_view Text::view() const {
    // A text ends at its terminator, and at 255 bytes when a damaged file
    // gave it none; the last byte is then carried, not shown.
    const void* end = std::memchr(bytes_.data(), '\0', TextLength - 1);
    return std::string_view(bytes_.data(), end != nullptr
                                               ? static_cast<std::size_t>(
                                                     static_cast<const char*>(end) - bytes_.data())
                                               : TextLength - 1);
}

void Text::fromBytes(const char* data, std::size_t size) {
    // Zeroed first so a shorter input leaves no old bytes behind; at most TextLength bytes are
    // taken.
    bytes_.fill(0);
    std::memcpy(bytes_.data(), data, std::min<std::size_t>(size, TextLength));
}

bool ProtectedSet::addDestination(std::string_view path) {
    // A negative count, as a damaged file could give, is refused rather than used as an index.
    if (destinationCount < 0 || destinationCount >= MaxDestinations)
        return false;
    if (!destinations[static_cast<std::size_t>(destinationCount)].assign(path))
        return false;
    ++destinationCount;
    return true;
}

bool ProtectedSet::addExclusion(std::string_view path) {
    if (exclusionCount < 0 || exclusionCount >= MaxExclusions)
        return false;
    if (!exclusions[static_cast<std::size_t>(exclusionCount)].assign(path))
        return false;
    ++exclusionCount;
    return true;
}

void copySetContent(ProtectedSet& to, const ProtectedSet& from) {
    to.name = from.name;
    to.sourceFolder = from.sourceFolder;
    to.includeSubfolders = from.includeSubfolders;
    to.deleteOrphans = from.deleteOrphans;
    // Counts are clamped so copy_n never runs past either array; reserved is not touched.
    to.destinationCount = std::clamp(from.destinationCount, 0, MaxDestinations);
    std::copy_n(from.destinations.begin(), to.destinationCount, to.destinations.begin());
    to.exclusionCount = std::clamp(from.exclusionCount, 0, MaxExclusions);
    std::copy_n(from.exclusions.begin(), to.exclusionCount, to.exclusions.begin());
}

}  // namespace sorvel

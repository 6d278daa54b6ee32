/*
 * Reads the integer a typed text begins with, clamping it into the 32-bit range rather than
 * refusing it.
 */
#include "store/NumberText.h"

#include <cstdint>
#include <limits>

namespace sorvel {

bool parseLeadingNumber(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign with no digit after it, as in "-x", is no number and leaves value unchanged.
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return false;
    // Counted in 64 bits and held at the 32-bit limit, so that no number of
    // digits can overflow.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    // The cap is INT32_MAX + 1 so a negative number can reach INT32_MIN exactly: "-99999999999"
    // caps at 2147483648 and becomes -2147483648, while "99999999999" caps the same and is cut to
    // 2147483647.
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<std::int32_t>(
        signedValue > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                : signedValue);
    return true;
}

}  // namespace sorvel

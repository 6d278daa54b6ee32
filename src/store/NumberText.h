#pragma once

#include <cstdint>
#include <string_view>

namespace sorvel {

// Reads the number a typed text begins with: leading blanks, an optional
// sign, then digits up to the first character that is not one. False (and
// value unchanged) when the text begins with no number. A number beyond the
// 32-bit range gives the nearest 32-bit limit.
bool parseLeadingNumber(std::string_view text, std::int32_t& value);

}  // namespace sorvel

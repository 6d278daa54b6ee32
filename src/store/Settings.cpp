#include "store/Settings.h"

namespace sorvel {

std::int32_t intervalSeconds(std::int32_t value, std::int32_t unit) {
    std::uint32_t factor = unit == Minutes ? 60u : unit == Hours ? 3600u : 1u;
    // Unsigned multiplication wraps; the conversion back is modular since C++20.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * factor);
}

std::int32_t Settings::intervalSeconds() const {
    return sorvel::intervalSeconds(intervalValue.get(), intervalUnit.get());
}

}  // namespace sorvel

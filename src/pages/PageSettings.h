#pragma once

#include "appearance/BackgroundDialog.h"
#include "store/Settings.h"

#include <cstdint>

namespace sorvel {

// The background picture the options ask for; 0 (no picture, so the page
// keeps its own) for a number a damaged settings file gave.
inline int backgroundId(const Settings& settings) {
    const std::int32_t index = settings.backgroundImage.get();
    return index >= 0 && index <= LastBackgroundId - FirstBackgroundId ? FirstBackgroundId + index
                                                                       : 0;
}

// The picture's number as the Options page shows it, without overflowing.
inline long long backgroundNumberShown(const Settings& settings) {
    return static_cast<long long>(settings.backgroundImage.get()) + 1;
}

// Black fields follow the option from a page's next paint on: true when the
// page must recolour its fields (shown then holds the new state).
inline bool blackFieldsChanged(const Settings& settings, int& shown) {
    const int wanted = settings.blackFields.on() ? 1 : 0;
    if (wanted == shown)
        return false;
    shown = wanted;
    return true;
}

}  // namespace sorvel

#pragma once

#include "appearance/BackgroundDialog.h"
#include "store/Settings.h"

namespace sorvel {

// The background picture the options ask for.
inline int backgroundId(const Settings& settings) {
    return FirstBackgroundId + settings.backgroundImage.get();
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

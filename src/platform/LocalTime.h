#pragma once

namespace sorvel {

// The local wall-clock time, as the activity log stamps its lines.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalTime localNow();

}  // namespace sorvel

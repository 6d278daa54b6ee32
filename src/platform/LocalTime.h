#pragma once

#include <cstdint>
#include <string>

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

// A moment (seconds since 1970, UTC) in local time, written with a strftime
// format.
std::string localTimeText(std::int64_t when, const char* format);

}  // namespace sorvel

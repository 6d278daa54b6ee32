/*
 * Turns the current time, or a given count of seconds, into local calendar fields or formatted
 * text, through localtime_r.
 */
#include "platform/LocalTime.h"

#include <ctime>

namespace sorvel {

LocalTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    LocalTime t;
    if (::localtime_r(&now, &fields) == nullptr)
        return t;
    // tm_year counts from 1900 and tm_mon from 0, so a stored 124 and 2 become 2024 and 3.
    t.year = fields.tm_year + 1900;
    t.month = fields.tm_mon + 1;
    t.day = fields.tm_mday;
    t.hour = fields.tm_hour;
    t.minute = fields.tm_min;
    t.second = fields.tm_sec;
    return t;
}

std::string localTimeText(std::int64_t when, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    // strftime gives 0 when the result needs more than 64 bytes or is empty, and an empty string
    // is then returned.
    return std::strftime(text, sizeof text, format, &local) > 0 ? text : std::string();
}

}  // namespace sorvel

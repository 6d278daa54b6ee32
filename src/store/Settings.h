#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace sorvel {

enum IntervalUnit : std::int32_t { Seconds = 0, Minutes = 1, Hours = 2 };

// One option value. The window thread writes options while a run reads them on
// its worker thread; each value is atomic so that neither sees a torn or racy
// value. Copies take the value.
class Option {
public:
    constexpr Option(std::int32_t value = 0) : value_(value) {}
    Option(const Option& other) : value_(other.get()) {}
    Option& operator=(const Option& other) {
        set(other.get());
        return *this;
    }
    Option& operator=(std::int32_t value) {
        set(value);
        return *this;
    }

    std::int32_t get() const { return value_.load(std::memory_order_relaxed); }
    void set(std::int32_t value) { value_.store(value, std::memory_order_relaxed); }
    operator std::int32_t() const { return get(); }
    // Flags: any value other than 0 is on.
    bool on() const { return get() != 0; }

private:
    std::atomic<std::int32_t> value_;
};

struct Settings {
    Option enabled{1};
    Option intervalValue{30};
    Option intervalUnit{Seconds};
    Option logKeepOnDisk{0};
    Option logFileDetail{0};
    Option logMaxEntries{1000};
    Option trayIcon{0};
    Option autoStartUser{0};
    Option autoStartAllUsers{0};
    Option logMostRecentFirst{0};
    Option backgroundImage{0};
    Option blackFields{0};
    // Carried through the settings file unchanged; only the window thread
    // touches them.
    std::array<std::uint8_t, 16> reservedBytes{};
    std::int32_t reservedWord = 0;

    // The interval in seconds, with the wrapping of 32-bit arithmetic. A unit
    // outside 0 to 2 (only a damaged file gives one) counts as seconds.
    std::int32_t intervalSeconds() const;
};

std::int32_t intervalSeconds(std::int32_t value, std::int32_t unit);

}  // namespace sorvel

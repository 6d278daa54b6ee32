#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineHost.h"
#include "engine/MessageBoxes.h"
#include "engine/WarningPrompt.h"
#include "store/SetTable.h"
#include "store/Settings.h"

namespace sorvel {

// The schedule line with no sets, and with protection off.
constexpr const char* NoSetsText = "No sets defined - use \"Add\" button";
constexpr const char* DisabledText = "Protection disabled - see \"Options\"";

// The schedule line while protection is on but the interval is 0 or below:
// nothing is ever scheduled then.
constexpr const char* NoIntervalText = "No scheduled runs - the interval must be above 0";

// The schedule and the three ways a protection run starts: the countdown
// reaching zero, "Protect NOW!" and switching protection on. Everything here
// runs on the window thread, which ticks it once a second; the run itself
// goes on a worker thread of its own, and the window never waits for it.
class Scheduler {
public:
    // Runs a run's body somewhere else; by default on a thread of the
    // scheduler's own.
    using Launcher = std::function<void(std::function<void()>)>;

    Scheduler(Settings& settings, SetTable& table, EngineHost& host, MessageBoxes& messages,
              WarningPrompt& warnings, std::string dataFolder, std::function<void()> save,
              Launcher launcher = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // When the protected-sets page is set up: the countdown and the tick when
    // protection is on, "Idle", and the schedule line's first text.
    void startUp();
    void onScheduleTick();
    void protectNow();
    void setEnabled(bool on);
    // After the interval's value or unit changed.
    void intervalChanged();
    // Runs one set at once without the hold (the user has seen what it
    // would delete and replace); false while another run works.
    bool releaseHold(const std::string& setName);

    bool runInProgress() const { return runInProgress_.load(std::memory_order_acquire); }
    std::int32_t countdown() const { return countdown_.load(std::memory_order_acquire); }

private:
    void startRun(std::string releaseHoldFor = {});
    void runProtection(const std::string& releaseHoldFor);

    Settings& settings_;
    SetTable& table_;
    EngineHost& host_;
    MessageBoxes& messages_;
    WarningPrompt& warnings_;
    std::string dataFolder_;  // where the settings file, the log file and the run lock are
    std::function<void()> save_;
    Launcher launcher_;
    std::thread worker_;
    std::atomic<bool> runInProgress_{false};
    std::vector<std::string> reportedBadKeys_;  // the runs' own: one at a time
    std::atomic<std::int32_t> countdown_{0};
};

// "Next update in %d hr %d min %d sec" for a countdown.
std::string countdownText(std::int32_t seconds);

}  // namespace sorvel

#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "engine/EngineHost.h"

namespace sorvel {

// The question raised for folder-creation, copy and update errors. At most
// one is open at a time; after a No, none is asked again while the program
// runs.
class WarningPrompt {
public:
    static constexpr const char* Question = "\nDo you want to continue these warnings?";

    // Asks the host the question for this error unless one is already open or
    // the user has answered No. Never waits for the answer.
    void raiseWarning(EngineHost& host, const std::string& prefix, const std::string& detail);

    bool showing() const { return showing_.load(std::memory_order_acquire); }
    bool suppressed() const { return suppressed_.load(std::memory_order_acquire); }

private:
    void answered(bool yes);

    std::atomic<bool> showing_{false};
    std::atomic<bool> suppressed_{false};
    std::string prefix_;  // written only while no question is open
    std::string detail_;
};

}  // namespace sorvel

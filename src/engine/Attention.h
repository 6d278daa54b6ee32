#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/StateFile.h"

namespace sorvel {

// One thing to tell the user about a set, as a desktop notification.
struct Notice {
    enum class Kind { Failed, Held, Recovered, Stale };
    Kind kind = Kind::Failed;
    std::string set;
    std::string summary;
    std::string body;
    bool critical = true;
    std::vector<std::pair<std::string, std::string>> actions;  // key, label
};

// Action keys of the notices.
constexpr const char* OpenLogAction = "open-log";
constexpr const char* ReviewAction = "review";

// Which sets need the user's attention (failed, held, or not protected for
// too long), and the notices to send when a set's state changes: once when
// a streak of failures or a hold starts, once when it works again, once when
// it goes stale. Without Qt, so that the rules are tested on their own.
class AttentionTracker {
public:
    // Starts from the history of earlier runs, so that a failure known
    // before the program started is not announced again.
    void seed(const std::vector<SetState>& states);
    // After a run, with each set's outcome.
    std::vector<Notice> afterRun(const std::vector<SetState>& outcomes);
    // Sets with no clean run for three intervals and at least 24 hours,
    // while protection is on; names are the sets that exist now.
    std::vector<Notice> checkStale(const std::vector<SetState>& states,
                                   const std::vector<std::string>& names, std::int64_t now,
                                   std::int64_t intervalSeconds, bool enabled);
    // The sets needing attention, in name order.
    std::vector<std::string> needingAttention() const;
    // Forgets a set that is no more.
    void forget(const std::string& name) { states_.erase(name); }

private:
    enum class State { Ok, Failed, Held, Stale };
    std::map<std::string, State> states_;
};

// "2026-12-13 07:10" in local time.
std::string noticeTime(std::int64_t when);

}  // namespace sorvel

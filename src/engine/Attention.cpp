/*
 * Turns each protected set's run outcomes into desktop notices, sending one only when the set's
 * remembered state changes. seed fills the state map from stored history without any notices.
 * afterRun and checkStale then compare each set against that map, update it, and return notices
 * for the changes; needingAttention reads the map back. Stale is set only by checkStale and
 * cleared only by a clean run or forget, so failures and holds during a stale stretch stay silent.
 */
#include "engine/Attention.h"

#include <algorithm>
#include <ctime>

#include "platform/LocalTime.h"

namespace sorvel {

namespace {

constexpr std::int64_t Day = 24 * 3600;

}  // namespace

std::string noticeTime(std::int64_t when) {
    return localTimeText(when, "%Y-%m-%d %H:%M");
}

void AttentionTracker::seed(const std::vector<SetState>& states) {
    for (const SetState& s : states) {
        // A set that never ran stays out of the map, so afterRun later treats it as Ok and
        // announces its first failure or hold.
        if (s.lastRun == 0)
            continue;
        switch (s.result) {
            case SetState::Result::Ok: states_[s.name] = State::Ok; break;
            case SetState::Result::Errors:
            case SetState::Result::NotMounted: states_[s.name] = State::Failed; break;
            case SetState::Result::Held: states_[s.name] = State::Held; break;
        }
    }
}

std::vector<Notice> AttentionTracker::afterRun(const std::vector<SetState>& outcomes) {
    std::vector<Notice> notices;
    for (const SetState& outcome : outcomes) {
        // A set first seen here starts as Ok: its first failure or hold gets a notice, while a
        // first clean run stays silent.
        State& state = states_.try_emplace(outcome.name, State::Ok).first->second;
        Notice notice;
        notice.set = outcome.name;
        switch (outcome.result) {
            case SetState::Result::Errors:
            case SetState::Result::NotMounted:
                // Already told: failing, or not protected for too long.
                if (state == State::Failed || state == State::Stale)
                    continue;
                state = State::Failed;
                notice.kind = Notice::Kind::Failed;
                notice.summary = "Sorvel: protection of " + outcome.name + " failed";
                notice.body = outcome.firstError;
                notice.actions = {{OpenLogAction, "Open Log"}};
                break;
            case SetState::Result::Held:
                if (state == State::Held || state == State::Stale)
                    continue;
                state = State::Held;
                notice.kind = Notice::Kind::Held;
                notice.summary = "Sorvel: protection of " + outcome.name + " is held";
                notice.body = std::to_string(outcome.heldFiles) + " files at " +
                              outcome.heldDestination +
                              " would be deleted or replaced; nothing was deleted.";
                notice.actions = {{ReviewAction, "Review"}, {OpenLogAction, "Open Log"}};
                break;
            case SetState::Result::Ok:
                // Failed, Held and Stale all lead to one Recovered notice here, which is sent as
                // non-critical.
                if (state == State::Ok)
                    continue;
                state = State::Ok;
                notice.kind = Notice::Kind::Recovered;
                notice.summary = "Protection of " + outcome.name + " works again";
                notice.critical = false;
                break;
        }
        notices.push_back(std::move(notice));
    }
    return notices;
}

std::vector<Notice> AttentionTracker::checkStale(const std::vector<SetState>& states,
                                                 const std::vector<std::string>& names,
                                                 std::int64_t now, std::int64_t intervalSeconds,
                                                 bool enabled) {
    std::vector<Notice> notices;
    if (!enabled)
        return notices;
    // Example: with a one-hour interval, 3 × 3600 = 10800 is below a day, so the limit is 86400.
    // With a 12-hour interval, the limit is 129600 (36 hours).
    const std::int64_t limit = std::max<std::int64_t>(3 * intervalSeconds, Day);
    for (const std::string& name : names) {
        const SetState s = stateOf(states, name);
        // A set that never ran cleanly counts from its first run.
        const std::int64_t since = s.lastOk != 0 ? s.lastOk : s.lastRun;
        // A since of zero means the set never ran, and it is never called stale.
        if (since == 0 || now - since < limit)
            continue;
        State& state = states_.try_emplace(name, State::Ok).first->second;
        // Once stale has been announced, later checks stay silent until a clean run sets the state
        // back to Ok.
        if (state == State::Stale)
            continue;
        state = State::Stale;
        Notice notice;
        notice.kind = Notice::Kind::Stale;
        notice.set = name;
        notice.summary = name + " has not been protected since " + noticeTime(since);
        notice.actions = {{OpenLogAction, "Open Log"}};
        notices.push_back(std::move(notice));
    }
    return notices;
}

std::vector<std::string> AttentionTracker::needingAttention() const {
    std::vector<std::string> names;
    for (const auto& [name, state] : states_) {
        // std::map iterates in key order, which gives the name order promised by the header.
        if (state != State::Ok)
            names.push_back(name);
    }
    return names;
}

}  // namespace sorvel

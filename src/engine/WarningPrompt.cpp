/*
 * Asks the host one warning question at a time without waiting; answered clears the open flag and,
 * on No, suppresses all later ones.
 */
#include "engine/WarningPrompt.h"

namespace sorvel {

void WarningPrompt::raiseWarning(EngineHost& host, const std::string& prefix,
                                 const std::string& detail) {
    if (showing_.load(std::memory_order_acquire))
        return;
    if (suppressed_.load(std::memory_order_acquire))
        return;
    bool expected = false;
    // Only one of several callers that pass the checks together wins this exchange and opens the
    // question.
    if (!showing_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    prefix_ = prefix;
    detail_ = detail;
    host.askWarning(prefix_ + detail_ + Question, [this](bool yes) { answered(yes); });
}

void WarningPrompt::answered(bool yes) {
    suppressed_.store(!yes, std::memory_order_release);
    showing_.store(false, std::memory_order_release);
}

}  // namespace sorvel

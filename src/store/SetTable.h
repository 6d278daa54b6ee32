#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "store/ProtectedSet.h"

namespace sorvel {

// The table of protected sets. The window thread is its only writer; a
// protection run reads it from its worker thread one set at a time through
// copySet(), which takes the table's lock only while one record is copied, so
// a run always works on either the old or the new record and the window never
// waits for more than one copy.
class SetTable {
public:
    SetTable() = default;
    SetTable(const SetTable&) = delete;
    SetTable& operator=(const SetTable&) = delete;

    std::int32_t setCount() const { return setCount_.load(std::memory_order_acquire); }

    // For the writing thread only: the record at i (0 <= i < MaxSets).
    const ProtectedSet& at(int i) const { return sets_[static_cast<std::size_t>(i)]; }

    // Copies a completed record into the next free place; false when full.
    bool append(const ProtectedSet& set);
    // Overwrites the content of set i in place; false when i is not in use.
    bool replace(int i, const ProtectedSet& set);
    // Removes set i and moves the later sets down by one; false when i is not in use.
    bool remove(int i);
    // Empties the table, every record included.
    void clear();

    // For any thread: a copy of set i as it is now; false when i is not in use.
    bool copySet(int i, ProtectedSet& out) const;

private:
    mutable std::mutex mutex_;
    std::array<ProtectedSet, MaxSets> sets_{};
    std::atomic<std::int32_t> setCount_{0};
};

}  // namespace sorvel

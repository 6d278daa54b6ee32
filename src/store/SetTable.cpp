/*
 * Guards the set records with one mutex and publishes the count with release stores, so readers of
 * setCount() see whole records.
 */
#include "store/SetTable.h"

namespace sorvel {

bool SetTable::append(const ProtectedSet& set) {
    std::lock_guard lock(mutex_);
    std::int32_t count = setCount_.load(std::memory_order_relaxed);
    if (count < 0 || count >= MaxSets)
        return false;
    sets_[static_cast<std::size_t>(count)] = set;
    // The count rises only after the record is written, so a reader that sees the new count also
    // sees the record.
    setCount_.store(count + 1, std::memory_order_release);
    return true;
}

bool SetTable::replace(int i, const ProtectedSet& set) {
    std::lock_guard lock(mutex_);
    if (i < 0 || i >= setCount_.load(std::memory_order_relaxed))
        return false;
    // copySetContent leaves this place's reserved bytes as they were, whereas append copies the
    // whole record.
    copySetContent(sets_[static_cast<std::size_t>(i)], set);
    return true;
}

bool SetTable::remove(int i) {
    std::lock_guard lock(mutex_);
    std::int32_t count = setCount_.load(std::memory_order_relaxed);
    if (i < 0 || i >= count)
        return false;
    for (int j = i; j < count - 1; ++j) {
        copySetContent(sets_[static_cast<std::size_t>(j)], sets_[static_cast<std::size_t>(j + 1)]);
    }
    // The last place keeps a copy of the set moved down into the place before it; only the lowered
    // count makes it unused.
    setCount_.store(count - 1, std::memory_order_release);
    return true;
}

void SetTable::clear() {
    std::lock_guard lock(mutex_);
    sets_.fill(ProtectedSet{});
    setCount_.store(0, std::memory_order_release);
}

bool SetTable::copySet(int i, ProtectedSet& out) const {
    std::lock_guard lock(mutex_);
    if (i < 0 || i >= setCount_.load(std::memory_order_relaxed))
        return false;
    out = sets_[static_cast<std::size_t>(i)];
    return true;
}

}  // namespace sorvel

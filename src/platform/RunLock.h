#pragma once

#include <chrono>
#include <string>

namespace sorvel {

// A lock shared by every process that runs the sets of one settings file (the
// window program's schedule and a sorvel-cli run from cron), held from the
// start of a run to its end, so that two runs never work on the same
// destinations at once. It is released when the holder ends, however it ends.
// The same kind of lock, on a lock file of its own, guards every change of
// the settings file.
class RunLock {
public:
    // Opens the lock file, creating it when missing. Where it cannot be made
    // (a read-only folder), runs go on unlocked.
    explicit RunLock(const std::string& path);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock if nobody holds it; false when another run holds it.
    // The holder writes its process id into the lock file.
    bool tryLock();
    // Takes the lock, waiting as long as another run holds it.
    void lock();
    // Takes the lock, waiting at most limit; false when time ran out.
    bool lockWithin(std::chrono::milliseconds limit);
    // The process id the holder wrote into the lock file; 0 when unknown.
    long holder() const;

private:
    void noteHolder();
    int fd_ = -1;
};

}  // namespace sorvel

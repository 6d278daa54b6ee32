#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sorvel {

// Writes settings files on a thread of its own, so that a slow disk never
// holds up the window: a save hands over the whole new image and returns.
// Only the newest image waiting is written (a burst of changes ends with the
// last one on disk), each through a temporary file, fsync and rename.
class SettingsWriter {
public:
    SettingsWriter();
    // Waits for the image waiting, if any, to be written.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    void submit(std::string path, std::string image);
    // Waits, at most limit, until every image handed over is written; false
    // when time ran out.
    bool flush(std::chrono::milliseconds limit);
    // For tests: runs before every write, on the writer's thread.
    void setBeforeWrite(std::function<void()> hook);
    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<std::string, std::string>> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    bool lastOk_ = true;
    std::function<void()> beforeWrite_;
    std::thread thread_;
};

}  // namespace sorvel

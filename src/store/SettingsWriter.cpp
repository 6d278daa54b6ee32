/*
 * Writes settings images on a thread of its own. submit parks the newest image in waiting_, and
 * run takes it, writes it under the settings lock file and records whether the write reached the
 * disk. flush and the destructor wait on the same condition variable. thread_ is declared last, so
 * every other member is built before run starts.
 */
#include "store/SettingsWriter.h"

#include "platform/FileSystem.h"
#include "platform/RunLock.h"
#include "store/SettingsFile.h"

namespace sorvel {

SettingsWriter::SettingsWriter() : thread_([this] { run(); }) {}

SettingsWriter::~SettingsWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SettingsWriter::submit(std::string path, std::string image) {
    {
        std::lock_guard lock(mutex_);
        // emplace replaces an image not yet taken, so a burst of saves writes only the last one.
        waiting_.emplace(std::move(path), std::move(image));
    }
    changed_.notify_all();
}

bool SettingsWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !waiting_ && !writing_; });
}

void SettingsWriter::setBeforeWrite(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeWrite_ = std::move(hook);
}

bool SettingsWriter::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastOk_;
}

void SettingsWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return waiting_.has_value() || stopping_; });
        // What is waiting is written even when stopping: no change is lost.
        if (!waiting_)
            return;
        auto [path, image] = std::move(*waiting_);
        waiting_.reset();
        // This is set before the mutex is released, so flush never sees nothing waiting while a
        // write is still under way.
        writing_ = true;
        const std::function<void()> hook = beforeWrite_;
        lock.unlock();
        if (hook)
            hook();
        bool ok = false;
        {
            // Never while a sorvel-cli command changes the same file.
            RunLock settingsLock(joinPath(folderOfPath(path), SettingsLockName));
            settingsLock.lock();
            ok = replaceFileContents(path, image) == ReplaceResult::Written;
        }
        lock.lock();
        writing_ = false;
        lastOk_ = ok;
        changed_.notify_all();
    }
}

}  // namespace sorvel

#include "engine/CopiesAhead.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace sorvel {

void FileCopy::perform() {
    const char* n = name.c_str();
    if (preview) {
        outcome = !replace ? Outcome::Copied : readOnly ? Outcome::UpdatedReadOnly : Outcome::Updated;
        kept = replace && versions != nullptr;
        done.store(true, std::memory_order_release);
        return;
    }
    // A destination folder that could not be made or opened: every copy into
    // it fails, for the reason the folder gives.
    if (!destination->isOpen()) {
        EntryInfo folder;
        const Status found = lookupEntry(folderOfPath(destinationPath()), folder);
        error = !found ? found.error() : folder.kind != EntryKind::Folder ? ENOTDIR : EBADF;
        outcome = replace ? Outcome::UpdateFailed : Outcome::CopyFailed;
        done.store(true, std::memory_order_release);
        return;
    }
    // The old file goes to the run's versions folder as the new one takes
    // its place.
    std::shared_ptr<const Folder> into;
    KeepOld keep;
    KeepOld* keeping = nullptr;
    if (replace && versions != nullptr) {
        into = versions->folderFor(destinationPath());
        keep.folder = into.get();
        keep.name = n;
        keeping = &keep;
    }
    Status result;
    if (!replace) {
        result = copyNewFileAt(*source, n, *destination, n);
        outcome = result ? Outcome::Copied : Outcome::CopyFailed;
    } else if ((result = copyFileAt(*source, n, *destination, n, ReadOnly::Refuse, keeping))) {
        outcome = Outcome::Updated;
    } else if (readOnly && result.error() != SourceChanged &&
               (result = copyFileAt(*source, n, *destination, n, ReadOnly::Replace, keeping))) {
        // A read-only file is replaced, never made writable: its mode may be
        // shared with a hard link outside the destination.
        outcome = Outcome::UpdatedReadOnly;
    } else {
        outcome = Outcome::UpdateFailed;
    }
    if (result.error() == SourceChanged)
        outcome = Outcome::SourceChanged;
    error = result.ok() ? 0 : result.error();
    kept = keep.kept;
    done.store(true, std::memory_order_release);
}

CopiesAhead::CopiesAhead(const PassContext& context) : context_(context) {
    // Started with the pass, while handles are surely to be had, rather than
    // at the first copy, which may come deep in a tree that has used them up.
    if (context_.walkThreads() == WalkThreads::Two) {
        try {
            helper_ = std::thread([this] { copyAhead(); });
            started_ = true;
        } catch (const std::system_error&) {
            // No thread to be had: every copy is made in its place.
        }
    }
}

CopiesAhead::~CopiesAhead() {
    finish();
    if (!started_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    helper_.join();
}

void CopiesAhead::status(std::string text, bool repaint) {
    Said said;
    said.kind = Said::Kind::Status;
    said.text = std::move(text);
    said.repaint = repaint;
    say(std::move(said));
}

void CopiesAhead::log(std::string text) {
    Said said;
    said.kind = Said::Kind::Log;
    said.text = std::move(text);
    say(std::move(said));
}

void CopiesAhead::logAndWarn(std::string prefix, std::string detail, int error) {
    Said said;
    said.kind = Said::Kind::Warn;
    said.text = std::move(prefix);
    said.detail = std::move(detail);
    said.error = error;
    say(std::move(said));
}

void CopiesAhead::note(EngineAction action, std::uint64_t bytes) {
    Said said;
    said.kind = Said::Kind::Note;
    said.action = action;
    said.bytes = bytes;
    say(std::move(said));
}

void CopiesAhead::say(Said said) {
    if (waiting_.empty())
        tell(said);
    else
        waiting_.push_back(std::move(said));
}

void CopiesAhead::copy(std::unique_ptr<FileCopy> file) {
    // A replacement is named twice (linked under a temporary name, then
    // renamed over the old file); two of them in one folder would wait for
    // each other in between, where a kill leaves the temporary file behind.
    // So replacements are made ahead by the copying thread alone, one at a
    // time and in order, while this thread walks on.
    const bool inPlace = file->size >= InPlaceSize;
    Said said;
    said.kind = Said::Kind::Copy;
    if (!started_ || inPlace) {
        finish();
        file->perform();
        said.file = std::move(file);
        tell(said);
        return;
    }
    FileCopy* queued = file.get();
    said.file = std::move(file);
    waiting_.push_back(std::move(said));
    ++copiesWaiting_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        toDo_.push_back(queued);
    }
    changed_.notify_all();
    tellWhatIsDone();
    // Never more than so many copies ahead of the lines: help with them, or
    // wait for the oldest.
    while (copiesWaiting_ >= MaxCopiesAhead) {
        helpOrWait();
        tellWhatIsDone();
    }
}

void CopiesAhead::finish() {
    for (;;) {
        tellWhatIsDone();
        if (waiting_.empty())
            return;
        helpOrWait();
    }
}

// With the oldest copy still to be told not done: makes a copy nobody has
// started, or when there is none, waits for that oldest copy.
void CopiesAhead::helpOrWait() {
    if (runOneWaiting())
        return;
    FileCopy* oldest = waiting_.front().file.get();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [oldest] { return oldest->done.load(std::memory_order_acquire); });
}

void CopiesAhead::tellWhatIsDone() {
    while (!waiting_.empty()) {
        Said& front = waiting_.front();
        if (front.kind == Said::Kind::Copy) {
            if (!front.file->done.load(std::memory_order_acquire))
                return;
            --copiesWaiting_;
        }
        tell(front);
        waiting_.pop_front();
    }
}

void CopiesAhead::tell(Said& said) {
    switch (said.kind) {
        case Said::Kind::Status:
            context_.status(said.text, said.repaint);
            return;
        case Said::Kind::Log:
            context_.log(said.text);
            return;
        case Said::Kind::Warn:
            context_.logAndWarn(said.text, said.detail, said.error);
            return;
        case Said::Kind::Note:
            context_.host.noteAction(said.action, said.bytes);
            return;
        case Said::Kind::Copy:
            break;
    }
    const FileCopy& file = *said.file;
    const bool updated = file.outcome == FileCopy::Outcome::Updated ||
                         file.outcome == FileCopy::Outcome::UpdatedReadOnly;
    if (updated && file.versions != nullptr && file.kept)
        file.versions->countReplaced();
    tellOutcome(file);
    // The old file is gone for good where it could not be kept.
    if (updated && file.versions != nullptr && !file.kept)
        context_.log("Not kept (other file system): " + file.destinationPath());
}

void CopiesAhead::tellOutcome(const FileCopy& file) {
    switch (file.outcome) {
        case FileCopy::Outcome::Copied:
            context_.host.noteAction(EngineAction::FileCopied, file.size);
            if (context_.fileDetail())
                context_.log("Copied " + file.detail);
            return;
        case FileCopy::Outcome::CopyFailed:
            context_.logAndWarn("Copy error: ", file.detail, file.error);
            return;
        case FileCopy::Outcome::Updated:
            context_.host.noteAction(EngineAction::FileUpdated, file.size);
            if (context_.fileDetail())
                context_.log("Updated: " + file.detail);
            return;
        case FileCopy::Outcome::UpdatedReadOnly:
            context_.host.noteAction(EngineAction::FileUpdated, file.size);
            if (context_.fileDetail())
                context_.log("Updated " + file.detail);
            return;
        case FileCopy::Outcome::UpdateFailed:
            context_.logAndWarn("Update error: ", file.detail, file.error);
            return;
        case FileCopy::Outcome::SourceChanged:
            // Copied again by the next run, which finds it missing or stale.
            context_.logAndWarn("Source file changed while copied: ",
                                file.detail.substr(0, file.sourceSize));
            return;
    }
}

// Takes the oldest copy nobody has started and makes it here; false when
// there is none.
bool CopiesAhead::runOneWaiting() {
    FileCopy* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replacements are the copying thread's alone.
        const auto next = std::find_if(toDo_.begin(), toDo_.end(),
                                       [](const FileCopy* f) { return !f->replace; });
        if (next == toDo_.end())
            return false;
        file = *next;
        toDo_.erase(next);
    }
    file->perform();
    return true;
}

void CopiesAhead::copyAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !toDo_.empty(); });
        if (toDo_.empty())
            return;
        FileCopy* file = toDo_.front();
        toDo_.pop_front();
        lock.unlock();
        file->perform();
        lock.lock();
        changed_.notify_all();
    }
}

}  // namespace sorvel

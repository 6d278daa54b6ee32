#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/KeptVersions.h"
#include "engine/PassContext.h"
#include "platform/FileSystem.h"

namespace sorvel {

// One file to copy or replace, and what came of it.
struct FileCopy {
    std::shared_ptr<const Folder> source;
    std::shared_ptr<const Folder> destination;
    std::string name;         // the same on both sides
    std::string detail;       // "source-->destination", for the lines
    std::size_t sourceSize = 0;  // the length of the source part of detail
    std::uint64_t size = 0;   // bytes, for the counters
    bool replace = false;     // a file of that name is there
    bool readOnly = false;    // ... and it is read-only
    // Where the file replaced is kept (null: nowhere), and whether it was.
    KeptVersions* versions = nullptr;
    bool kept = false;
    bool preview = false;     // nothing is done, the outcome is as planned

    enum class Outcome { Copied, CopyFailed, Updated, UpdatedReadOnly, UpdateFailed, SourceChanged };
    Outcome outcome = Outcome::CopyFailed;
    int error = 0;  // the system's error of a failed copy
    std::atomic<bool> done{false};

    std::string destinationPath() const { return detail.substr(sourceSize + 3); }

    // Copies (replacing a read-only file at the second attempt) and notes
    // the outcome.
    void perform();
};

// The copy pass's lines, status texts, questions and counters, in the order
// the pass gives them, while the copies of new files run ahead of them on a
// second thread (and on the pass's own, when it is ahead far enough): a
// copy's lines, and everything the pass says after it, wait until that copy
// is done. Replacements are made ahead by the second thread alone, one at a
// time in order (never two at once in a folder, where a kill between naming
// and renaming would leave a temporary file); large files are made in their
// place, after every earlier copy. With WalkThreads::One every copy is made
// in its place.
class CopiesAhead {
public:
    // New files from this size on are copied in their place, so that the
    // status line names the file being copied.
    static constexpr std::uint64_t InPlaceSize = 1024 * 1024;
    static constexpr std::size_t MaxCopiesAhead = 64;

    explicit CopiesAhead(const PassContext& context);
    ~CopiesAhead();  // waits for every copy and gives its lines
    CopiesAhead(const CopiesAhead&) = delete;
    CopiesAhead& operator=(const CopiesAhead&) = delete;

    void status(std::string text, bool repaint);
    void log(std::string text);
    void logAndWarn(std::string prefix, std::string detail, int error = 0);
    void note(EngineAction action, std::uint64_t bytes = 0);
    void copy(std::unique_ptr<FileCopy> file);
    // Waits for every copy and gives everything said so far.
    void finish();

private:
    // One thing said, or a copy whose lines are to be said.
    struct Said {
        enum class Kind { Status, Log, Warn, Note, Copy };
        Kind kind = Kind::Log;
        std::string text;
        std::string detail;
        int error = 0;
        bool repaint = false;
        EngineAction action = EngineAction::FileCopied;
        std::uint64_t bytes = 0;
        std::unique_ptr<FileCopy> file;
    };
    void say(Said said);
    void tell(Said& said);
    void tellOutcome(const FileCopy& file);
    void tellWhatIsDone();
    bool runOneWaiting();
    void helpOrWait();
    void copyAhead();

    const PassContext& context_;
    std::deque<Said> waiting_;  // said after a copy that is not told yet
    std::size_t copiesWaiting_ = 0;

    // The copies not started yet, oldest first, shared with the helper.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FileCopy*> toDo_;
    bool stopping_ = false;
    bool started_ = false;
    std::thread helper_;
};

}  // namespace sorvel

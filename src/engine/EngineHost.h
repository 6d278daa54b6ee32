#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/StateFile.h"
#include <vector>

namespace sorvel {

// What the passes did, for a host that keeps count.
enum class EngineAction { FolderCreated, FileCopied, FileUpdated, FileDeleted, FolderDeleted };

// What the engine needs of the program around it: the window program carries
// each call out on its window thread while the worker waits (a call made on
// the window thread itself runs directly); sorvel-cli and the tests answer
// directly. Calls from one thread keep their order.
class EngineHost {
public:
    virtual ~EngineHost() = default;

    // Replaces the text of the status line; repaint asks for it to be shown at once.
    virtual void setStatus(const std::string& text, bool repaint) = 0;
    // Adds one line, without stamp, to the activity log.
    virtual void addLogLine(const std::string& text) = 0;
    // Asks the user, without waiting, the warning question; answer(true) is
    // to be called for Yes, answer(false) for No, from any thread, once.
    virtual void askWarning(const std::string& message, std::function<void(bool)> answer) = 0;

    // The one-second schedule tick: started afresh (a running one is
    // replaced) and stopped (nothing happens when it never ran).
    virtual void startScheduleTick() {}
    virtual void stopScheduleTick() {}
    // Replaces the text of the schedule line.
    virtual void setScheduleLine(const std::string&) {}
    // A copy of the activity log's lines, top first, for the log file.
    virtual std::vector<std::string> logLines() { return {}; }
    // One thing done, with the bytes a copy wrote; from the worker.
    virtual void noteAction(EngineAction, std::uint64_t /*bytes*/ = 0) {}
    // A scheduled or asked-for run starts (on the thread that started it),
    // and has ended with each set's outcome (from the worker).
    virtual void runStarted() {}
    virtual void runFinished(const std::vector<SetState>& /*outcomes*/) {}
};

}  // namespace sorvel

#pragma once

#include <functional>
#include <string>

namespace sorvel {

// What the engine needs of the program around it: the window program carries
// each call out on its window thread while the worker waits; sorvel-cli and
// the tests answer directly. All calls come from the thread running the pass.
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
};

}  // namespace sorvel

#include "cli/CliHost.h"

#include "log/ActivityLog.h"
#include "platform/LocalTime.h"

namespace sorvel {

void CliHost::addLogLine(const std::string& text) {
    if (isErrorLine(text))
        errorLogged_ = true;
    std::string line = stampLine(localNow(), text);
    out_ << line << '\n' << std::flush;
    if (log_ != nullptr)
        log_->addStampedLine(std::move(line));
}

std::vector<std::string> CliHost::logLines() {
    return log_ != nullptr ? log_->snapshot() : std::vector<std::string>();
}

void CliHost::askWarning(const std::string&, std::function<void(bool)> answer) {
    // Keep warnings on, as a Yes would: there is nobody to ask.
    answer(true);
}

}  // namespace sorvel

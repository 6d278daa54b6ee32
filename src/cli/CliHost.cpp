#include "cli/CliHost.h"

#include "log/ActivityLog.h"
#include "platform/LocalTime.h"

namespace sorvel {

void CliHost::addLogLine(const std::string& text) {
    if (isErrorLine(text)) errorLogged_ = true;
    out_ << stampLine(localNow(), text) << '\n' << std::flush;
}

void CliHost::askWarning(const std::string&, std::function<void(bool)> answer) {
    // Keep warnings on, as a Yes would: there is nobody to ask.
    answer(true);
}

}  // namespace sorvel

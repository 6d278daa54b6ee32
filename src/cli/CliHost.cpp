#include "cli/CliHost.h"

#include "log/ActivityLog.h"
#include "platform/LocalTime.h"

#include <cstdlib>
#include <cstring>

namespace sorvel {

void CliHost::addLogLine(const std::string& text) {
    if (isErrorLine(text)) {
        // A hold is an error line, but one the exit status tells apart.
        if (text.starts_with("Held: "))
            heldLogged_ = true;
        else
            errorLogged_ = true;
        ++counts_.errors;
    }
    // "Kept N deleted and M replaced files in ...": N + M kept.
    if (text.starts_with("Kept ")) {
        const char* at = text.c_str() + 5;
        char* end = nullptr;
        const unsigned long long deleted = std::strtoull(at, &end, 10);
        const char* replaced = std::strstr(end, " and ");
        if (replaced != nullptr)
            counts_.kept += deleted + std::strtoull(replaced + 5, nullptr, 10);
    }
    std::string line = stampLine(localNow(), text);
    out_ << line << '\n' << std::flush;
    if (log_ != nullptr)
        log_->addStampedLine(std::move(line));
}

void CliHost::noteAction(EngineAction action, std::uint64_t bytes) {
    switch (action) {
        case EngineAction::FolderCreated:
            ++counts_.foldersCreated;
            break;
        case EngineAction::FileCopied:
            ++counts_.filesCopied;
            break;
        case EngineAction::FileUpdated:
            ++counts_.filesUpdated;
            break;
        case EngineAction::FileDeleted:
            ++counts_.filesDeleted;
            break;
        case EngineAction::FolderDeleted:
            ++counts_.foldersDeleted;
            break;
    }
    counts_.bytes += bytes;
}

std::vector<std::string> CliHost::logLines() {
    return log_ != nullptr ? log_->snapshot() : std::vector<std::string>();
}

void CliHost::askWarning(const std::string&, std::function<void(bool)> answer) {
    // Keep warnings on, as a Yes would: there is nobody to ask.
    answer(true);
}

}  // namespace sorvel

#pragma once

#include <ostream>

#include "engine/EngineHost.h"
#include "log/ActivityLog.h"

namespace sorvel {

// The engine's host without a window: every activity-log line is stamped and
// printed as it is added (and kept in the activity log when one is given, for
// the log file), the status line is not shown, there is no schedule, and no
// question is ever asked (the error has been logged already).
class CliHost : public EngineHost {
public:
    explicit CliHost(std::ostream& out, ActivityLog* log = nullptr) : out_(out), log_(log) {}

    // What a run did, for its summary.
    struct Counts {
        std::uint64_t foldersCreated = 0, filesCopied = 0, filesUpdated = 0, filesDeleted = 0,
                      foldersDeleted = 0, kept = 0, errors = 0, bytes = 0;
    };

    void setStatus(const std::string&, bool) override {}
    void addLogLine(const std::string& text) override;
    void noteAction(EngineAction action, std::uint64_t bytes) override;
    const Counts& counts() const { return counts_; }
    void askWarning(const std::string&, std::function<void(bool)> answer) override;
    std::vector<std::string> logLines() override;

    // An error line other than a hold's.
    bool errorLogged() const { return errorLogged_; }
    bool heldLogged() const { return heldLogged_; }

private:
    std::ostream& out_;
    ActivityLog* log_;
    bool errorLogged_ = false;
    bool heldLogged_ = false;
    Counts counts_;
};

}  // namespace sorvel

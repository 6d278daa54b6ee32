#pragma once

#include <ostream>

#include "engine/EngineHost.h"

namespace sorvel {

// The engine's host without a window: every activity-log line is stamped and
// printed as it is added, the status line is not shown, and no question is
// ever asked (the error has been logged already).
class CliHost : public EngineHost {
public:
    explicit CliHost(std::ostream& out) : out_(out) {}

    void setStatus(const std::string&, bool) override {}
    void addLogLine(const std::string& text) override;
    void askWarning(const std::string&, std::function<void(bool)> answer) override;

    bool errorLogged() const { return errorLogged_; }

private:
    std::ostream& out_;
    bool errorLogged_ = false;
};

}  // namespace sorvel

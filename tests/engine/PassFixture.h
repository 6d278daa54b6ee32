#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/PassContext.h"
#include "engine/WarningPrompt.h"
#include "support/TempFolder.h"

namespace sorvel::test {

// A source and a destination in a fresh temporary folder, with default
// options and a host that records what a pass does.
class PassFixture : public ::testing::Test {
protected:
    PassContext context() { return PassContext{host, settings, warnings}; }

    TempFolder tmp;
    std::string src = tmp / "src/";
    std::string dst = tmp / "dst";
    Settings settings;
    RecordingHost host;
    WarningPrompt warnings;
};

}  // namespace sorvel::test

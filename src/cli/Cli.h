#pragma once

#include <ostream>

namespace sorvel {

// sorvel-cli: protection runs without a window. Gives the exit status.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace sorvel

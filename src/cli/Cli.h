#pragma once

#include <ostream>
#include <string>

namespace sorvel {

// sorvel-cli: protection runs without a window. Gives the exit status. The
// settings file is read from programFolder (the folder of the executable).
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& programFolder);

}  // namespace sorvel

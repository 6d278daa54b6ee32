#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace sorvel::test {

// What one sorvel-cli command gave: its exit status and both outputs.
struct CliResult {
    int status;
    std::string out;
    std::string err;
};

// Runs sorvel-cli in this process, with the settings of a program folder.
inline CliResult runCommand(std::vector<std::string> args,
                            const std::string& programFolder = "/nonexistent") {
    args.insert(args.begin(), "sorvel-cli");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status =
        sorvel::runCli(static_cast<int>(argv.size()), argv.data(), out, err, programFolder);
    return {status, out.str(), err.str()};
}

}  // namespace sorvel::test

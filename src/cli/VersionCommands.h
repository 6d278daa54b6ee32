#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "store/ConfigFile.h"

namespace sorvel {

// "sorvel-cli versions [SET] [--run STAMP]": the kept versions of the sets'
// destinations, run by run, or the files of one run.
int runVersions(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
                const std::string& dataFolder);

// "sorvel-cli restore SET --run STAMP [PATH...] [--to FOLDER]": copies kept
// files back into the source (or FOLDER), never over a file that is there.
int runRestore(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
               const std::string& dataFolder);

// "sorvel-cli status": one line per set: its last run, how it went, and
// what its destinations keep; 0 when every set is ok, 1 otherwise.
int runStatus(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
              const std::string& dataFolder);

// Reads sorvel.conf of a data folder, saying on err which keys had a bad value.
Config loadConfigForCli(const std::string& dataFolder, std::ostream& err);

// "sorvel-cli option" for the keys of sorvel.conf: true when name is one
// (status then holds the exit status).
bool runConfigOption(std::string_view name, std::string_view value, std::ostream& out,
                     std::ostream& err, const std::string& dataFolder, int& status);

}  // namespace sorvel

#pragma once

#include <string>
#include <string_view>

namespace sorvel {

// The folder of a module's full file name: cut at its last '/', which is
// removed. A name without any '/' gives "".
std::string programFolderOf(std::string_view moduleFileName);

// The folder of the running executable; the settings file and the log file
// live there.
std::string programFolder();

// The running executable's file name without its folder.
std::string programTitle();

}  // namespace sorvel

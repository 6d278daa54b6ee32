#pragma once

#include <string>

namespace sorvel {

// The file an installed program folder carries: its copies are shared by
// every user, so each user's settings and log live in a folder of their own.
constexpr const char* InstalledMarkerName = "sorvel.installed";

// Where the settings file and the log file of a program folder live. An
// installed program folder (one holding the marker) keeps them per user in
// $XDG_CONFIG_HOME/sorvel (default ~/.config/sorvel), made private when it is
// made; any other program folder (the build output, a folder copied or
// unpacked by hand) keeps them beside the programs. The window program and
// sorvel-cli decide it here alike, so that they always share one file.
// With make off, a missing folder is not made (for commands that only read).
std::string dataFolder(const std::string& programFolder, bool make = true);

// The user's home folder: $HOME when it is a full path, else the password
// entry's, else "/".
std::string homeFolder();

// True when the program folder carries the marker of an installation.
bool isInstalledProgramFolder(const std::string& programFolder);

}  // namespace sorvel

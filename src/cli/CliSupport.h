#pragma once

#include <ostream>
#include <string>

#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/Settings.h"
#include "store/SettingsFile.h"

// What the commands of sorvel-cli share.

namespace sorvel {

constexpr int ExitClean = 0;
constexpr int ExitErrorLogged = 1;
constexpr int ExitUsage = 2;
// A run gave up waiting for another, or held a destination.
constexpr int ExitHeld = 3;

// Prints "sorvel-cli: " and the message, then the usage; gives ExitUsage.
int usageError(std::ostream& err, const std::string& message);

// One set as "sets" prints it, and the options with every set.
void printSet(std::ostream& out, int index, const ProtectedSet& set);
void printSettings(std::ostream& out, const std::string& path, const Settings& s,
                   const SetTable& table);

// Loads the settings file as the window program does, but never touches the
// log-on autostart entries (no autostart service is given). False, with a
// message, when the file cannot be read or did not load completely.
bool loadForCli(SettingsFile& file, std::ostream& err,
                SettingsFile::LoadResult* result = nullptr);

}  // namespace sorvel

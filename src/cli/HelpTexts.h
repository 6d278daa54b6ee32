#pragma once

#include <string_view>

namespace sorvel {

// "sorvel-cli --help": every command in one line, and how to learn more.
extern const char* const OverviewHelp;
// "sorvel-cli COMMAND --help": that command's usage and options; null for a
// command that does not exist.
const char* commandHelp(std::string_view command);
// The commands, in the order the overview lists them.
extern const char* const Commands[9];

}  // namespace sorvel

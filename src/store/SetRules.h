#pragma once

// The rules a protected set must meet before it is stored, shared by the
// window's set editor and sorvel-cli, with the messages that tell the user
// what is wrong.

#include <string>
#include <string_view>

#include "store/ProtectedSet.h"
#include "store/SetTable.h"

namespace sorvel {

namespace SetMessages {
constexpr const char* SetLimit = "You have reached the limit for protected sets";
constexpr const char* DestinationLimit = "You have reached the limit for destinations";
constexpr const char* ExclusionLimit = "You have reached the limit for exclusions";
constexpr const char* NoName = "Protected set must have a name";
constexpr const char* NoSource = "Protected set must have source directory";
constexpr const char* NoDestination = "Protected set must have at least one destination directory";
constexpr const char* NameTaken = "You already have a protected set by that name. Please change it";
}  // namespace SetMessages

// True when two set names are the same but for letter case, Unicode letters
// included (UTF-8; bytes that are not UTF-8 are compared as they are).
bool sameSetName(std::string_view a, std::string_view b);

// True when two texts are the same but for the case of ASCII letters, as
// excluded folders are matched against the paths of the source.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// When name begins with prefix but for letter case (as sameSetName compares),
// the length in bytes of that beginning of name; npos otherwise.
std::size_t sameNamePrefix(std::string_view name, std::string_view prefix);

// The first set whose name is the same as name but for case, or -1.
int findSetByName(const SetTable& table, std::string_view name);

// Checks a set about to be stored, in the order the user is told: its name,
// its source, its destinations, then (only when adding, editIndex -1) that no
// other set has the name. Gives the message, or "" when the set may be stored.
std::string checkSet(const SetTable& table, const ProtectedSet& set, int editIndex);

// Stores a checked set: appended when editIndex is -1, otherwise in place of
// set editIndex. Gives the index it was stored at, or -1 when the table is
// full or the index is not in use.
int storeSet(SetTable& table, const ProtectedSet& set, int editIndex);

// A folder as a set holds it: ending with '/'. False when it does not fit
// the 255 bytes of a stored text.
bool asStoredFolder(std::string& folder);

}  // namespace sorvel

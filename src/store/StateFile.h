#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvel {

// sorvel.state, beside sorvel.conf: how each set's last run went, written by
// the window program and by sorvel-cli run alike (a new file renamed into
// place, under the settings lock), so that both see one history.
constexpr const char* StateFileName = "sorvel.state";

struct SetState {
    enum class Result { Ok, Errors, Held, NotMounted };
    std::string name;
    std::int64_t lastRun = 0;  // seconds since 1970, UTC; 0: never run
    Result result = Result::Ok;
    std::uint64_t errors = 0;   // error lines of its last run
    std::int64_t lastOk = 0;    // its last run with no error line and no hold
    std::uint64_t heldFiles = 0;       // what the hold kept from going ...
    std::string heldDestination;       // ... and where
    std::string firstError;            // the first error line of its last run
    friend bool operator==(const SetState&, const SetState&) = default;
};

const char* resultName(SetState::Result result);

std::string stateFilePath(const std::string& dataFolder);
std::vector<SetState> readStates(const std::string& dataFolder);
// Puts each given state in place of the one of the same name (or adds it);
// false when the file could not be written.
bool recordStates(const std::string& dataFolder, const std::vector<SetState>& states);
// The state of a set by name, or one that says it never ran.
SetState stateOf(const std::vector<SetState>& states, const std::string& name);

std::string encodeStates(const std::vector<SetState>& states);
std::vector<SetState> decodeStates(const std::string& text);

}  // namespace sorvel

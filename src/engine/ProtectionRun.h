#pragma once

#include <string>

#include "engine/PassContext.h"
#include "store/ProtectedSet.h"
#include "store/ConfigFile.h"
#include "store/SetTable.h"
#include "store/StateFile.h"
#include <cstdint>
#include <vector>

namespace sorvel {

// Mirrors one set into each of its destinations in list order: the
// "Synchronizing" line, the copy-and-update pass and, when the set asks for
// it, the orphan removal pass. A destination that is its source or holds it,
// or lies inside it without being excluded, is refused with an error line.
// Each destination's data are on disk before the next one starts.
void protectSet(const PassContext& context, const ProtectedSet& set);

// The lock that runs of one settings file take turns with, beside the file.
constexpr const char* RunLockName = "sorvel.lock";
std::string runLockPath(const std::string& dataFolder);

// One protection run: stops the schedule tick, waits (with one line saying
// so) while another run of the same settings holds the run lock, protects
// every set in table
// order (each read as one whole record when the run reaches it, so a set
// changed meanwhile is run either as it was or as it is), sets the status
// line to "Idle" and, with "Keep on disk", writes the log file into the
// folder of the settings file. Restarting the schedule is the caller's.
// A run that has waited context.waitingNotice says so once more, naming the
// process it waits for, and goes on waiting; with waitForOtherRuns off it
// says so at once and gives up (false).
// Each set's outcome goes to outcomes when given, and to sorvel.state in
// dataFolder (not for a preview).
bool runProtection(const PassContext& context, const SetTable& table,
                   const std::string& dataFolder, std::vector<SetState>* outcomes = nullptr);

// What sorvel.conf tells a protection run: kept versions, the hold, the
// mount points recorded, the ssh configuration.
void applyConfig(PassContext& context, const Config& config);

// The lines of the hold and of the mount check.
constexpr const char* HeldPrefix = "Held: ";
constexpr const char* NotMountedPrefix = "Not mounted, skipped: ";
std::string heldLine(std::uint64_t wouldGo, std::uint64_t files, const std::string& destination);
// Reads what a held line says would have gone, and where.
bool readHeldLine(const std::string& line, std::uint64_t& wouldGo, std::string& destination);

}  // namespace sorvel

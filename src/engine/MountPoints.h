#pragma once

#include <string>

#include "store/ProtectedSet.h"

namespace sorvel {

// True when a folder is the root of a mounted file system now (also where
// the system cannot tell).
bool isMountPointNow(const std::string& folder);

// Notes in sorvel.conf which folders of a set (its source and destinations)
// are mount points as it is stored, and forgets those that are not, so that
// a run can tell a disk that is not there from an empty folder. False when
// sorvel.conf could not be written.
bool recordMountPoints(const std::string& dataFolder, const ProtectedSet& set);

}  // namespace sorvel

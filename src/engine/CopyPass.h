#pragma once

#include <cstdint>
#include <string>

#include "engine/OrphanPlan.h"
#include "engine/PassContext.h"
#include "platform/FileSystem.h"
#include "store/ProtectedSet.h"

namespace sorvel {

// True when two last-write times count as equal: less than 3 seconds apart
// within the same hour of the same day (UTC). Fractions of a second never count.
bool sameWriteTime(const FileTime& destination, const FileTime& source);

// Makes destination an up-to-date copy of source: creates the folder when it
// is missing, copies new files, replaces files whose last-write time or
// attribute word differ, and with includeSubfolders does the same for every
// subfolder not in the set's exclusions. Never deletes anything and never
// writes to the source; a destination lying inside the source is not walked
// as part of the source.
// With a plan, also notes what the orphan pass needs to know of the
// destination (see OrphanPlan), so that it reads no folder again.
// What the pass found at the destination, for the hold.
struct CopyResult {
    std::uint64_t destinationFiles = 0;  // files and links with a source twin
    std::uint64_t replacements = 0;      // of those, the ones found stale
    // With Replacements::StopAtFirst: the pass ended at the first stale file.
    bool stoppedAtReplacement = false;
};
CopyResult copyAndUpdate(const PassContext& context, const std::string& source,
                         const std::string& destination, bool includeSubfolders,
                         const ProtectedSet& set, OrphanPlan* plan = nullptr);

}  // namespace sorvel

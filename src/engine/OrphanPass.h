#pragma once

#include <string>

#include "engine/OrphanPlan.h"
#include "engine/PassContext.h"

namespace sorvel {

// Deletes from destination every file and folder that has no entry of the
// same name at the same place in source. Nothing is deleted when the source
// folder cannot be listed, an entry is kept whenever the source cannot say
// for sure that its twin is absent, and no link is ever followed below the
// destination folder itself.
// With a usable plan from the copy pass, only its candidates are looked at
// again, and only the folders it did not walk are read: the lines are the
// same as without one on a tree that does not change meanwhile.
void removeOrphans(const PassContext& context, const std::string& source,
                   const std::string& destination, bool includeSubfolders,
                   const OrphanPlan* plan = nullptr);

}  // namespace sorvel

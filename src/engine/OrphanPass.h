#pragma once

#include <string>

#include "engine/PassContext.h"

namespace sorvel {

// Deletes from destination every file and folder that has no entry of the
// same name at the same place in source. Nothing is deleted when the source
// folder cannot be listed, an entry is kept whenever the source cannot say
// for sure that its twin is absent, and no link is ever followed below the
// destination folder itself.
void removeOrphans(const PassContext& context, const std::string& source,
                   const std::string& destination, bool includeSubfolders);

}  // namespace sorvel

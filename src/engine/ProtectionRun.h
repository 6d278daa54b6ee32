#pragma once

#include "engine/PassContext.h"
#include "store/ProtectedSet.h"

namespace sorvel {

// Mirrors one set into each of its destinations in list order: the
// "Synchronizing" line, then the copy-and-update pass.
void protectSet(const PassContext& context, const ProtectedSet& set);

}  // namespace sorvel

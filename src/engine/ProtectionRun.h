#pragma once

#include "engine/PassContext.h"
#include "store/ProtectedSet.h"

namespace sorvel {

// Mirrors one set into each of its destinations in list order: the
// "Synchronizing" line, the copy-and-update pass and, when the set asks for
// it, the orphan removal pass. A destination that is its source or holds it is
// refused with an error line.
void protectSet(const PassContext& context, const ProtectedSet& set);

}  // namespace sorvel

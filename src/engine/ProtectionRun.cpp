#include "engine/ProtectionRun.h"

#include <algorithm>

#include "engine/CopyPass.h"

namespace sorvel {

void protectSet(const PassContext& context, const ProtectedSet& set) {
    const std::string source = set.sourceFolder.str();
    const int destinations = std::clamp(set.destinationCount, 0, MaxDestinations);
    for (int d = 0; d < destinations; ++d) {
        const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        context.log("===========> Synchronizing: " + source + " and " + destination);
        copyAndUpdate(context, source, destination, set.includeSubfolders != 0, set);
    }
}

}  // namespace sorvel

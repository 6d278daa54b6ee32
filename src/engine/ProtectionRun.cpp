#include "engine/ProtectionRun.h"

#include <algorithm>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "log/ActivityLog.h"
#include "platform/RealPath.h"

namespace sorvel {

void protectSet(const PassContext& context, const ProtectedSet& set) {
    const std::string source = set.sourceFolder.str();
    const int destinations = std::clamp(set.destinationCount, 0, MaxDestinations);
    for (int d = 0; d < destinations; ++d) {
        const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        context.log("===========> Synchronizing: " + source + " and " + destination);
        // A destination holding its own source would have the source's files
        // deleted as orphans of themselves, or copied into themselves.
        if (folderContains(resolvePath(destination), resolvePath(source))) {
            context.log("Error: destination contains the source folder: " + destination);
            continue;
        }
        copyAndUpdate(context, source, destination, set.includeSubfolders != 0, set);
        if (set.deleteOrphans != 0) {
            removeOrphans(context, source, destination, set.includeSubfolders != 0);
        }
    }
}

void runProtection(const PassContext& context, const SetTable& table,
                   const std::string& programFolder) {
    context.host.stopScheduleTick();
    ProtectedSet set;
    // The count is read afresh for every set: a set added during the run is
    // protected by it if the run has not passed its place yet.
    for (int s = 0; s < table.setCount(); ++s) {
        if (!table.copySet(s, set))
            break;
        protectSet(context, set);
    }
    context.status("Idle", true);
    if (context.settings.logKeepOnDisk.on()) {
        if (writeLogFile(logFilePath(programFolder), context.host.logLines()) ==
            LogFileResult::CannotCreate) {
            context.log("Error creating file");
        }
    }
}

}  // namespace sorvel

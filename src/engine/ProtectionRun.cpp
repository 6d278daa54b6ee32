#include "engine/ProtectionRun.h"

#include <algorithm>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "log/ActivityLog.h"
#include "engine/FolderGuard.h"
#include "platform/FileSystem.h"
#include "platform/RunLock.h"

namespace sorvel {

namespace {

// True when the destination is the source or a folder above it, by whatever
// path (a link, a bind mount) it is named.
bool reachesSource(const std::string& source, const std::string& destination) {
    Folder sourceFolder;
    Folder destinationFolder;
    if (!Folder::open(source, sourceFolder) || !Folder::open(destination, destinationFolder))
        return false;
    // Only the source and the folders above it: one of the source tree is
    // "inside", which is told apart below.
    return FolderGuard(sourceFolder).guardsNamed(destinationFolder);
}

}  // namespace

void protectSet(const PassContext& context, const ProtectedSet& set) {
    const std::string source = set.sourceFolder.str();
    const int destinations = std::clamp(set.destinationCount, 0, MaxDestinations);
    for (int d = 0; d < destinations; ++d) {
        const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        context.log("===========> Synchronizing: " + source + " and " + destination);
        // A destination holding its own source would have the source's files
        // deleted as orphans of themselves, or copied into themselves.
        if (reachesSource(source, destination)) {
            context.log("Error: destination contains the source folder: " + destination);
            continue;
        }
        // One inside the source holds the source's own files, which its
        // orphan pass would delete, unless it is left out of the set.
        if (liesInsideSource(set, destination)) {
            context.log("Error: destination lies inside the source folder: " + destination);
            continue;
        }
        copyAndUpdate(context, source, destination, set.includeSubfolders != 0, set);
        if (set.deleteOrphans != 0) {
            removeOrphans(context, source, destination, set.includeSubfolders != 0);
        }
    }
}

std::string runLockPath(const std::string& dataFolder) {
    return joinPath(dataFolder, RunLockName);
}

void runProtection(const PassContext& context, const SetTable& table,
                   const std::string& dataFolder) {
    context.host.stopScheduleTick();
    // Runs of the same settings take turns, from any process.
    RunLock lock(runLockPath(dataFolder));
    if (!lock.tryLock()) {
        context.log("Waiting for another protection run of these sets to finish");
        lock.lock();
    }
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
        if (writeLogFile(logFilePath(dataFolder), context.host.logLines()) ==
            LogFileResult::CannotCreate) {
            context.log("Error creating file");
        }
    }
}

}  // namespace sorvel

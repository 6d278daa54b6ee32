#include "engine/ProtectionRun.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "log/ActivityLog.h"
#include "engine/FolderGuard.h"
#include "engine/KeptVersions.h"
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

// One sync of the destination's file system: cheaper by far than a sync per
// file, and a failure to write back is a failure of the run.
// Whether the source can be listed: kept versions are let go of only when it
// can, so that a source that is gone never costs the copies' history.
bool sourceReadable(const std::string& source) {
    Folder folder;
    if (!Folder::open(source, folder))
        return false;
    FolderReader reader(folder, false);
    EntryInfo entry;
    return reader.next(entry) == FolderReader::Result::Entry;
}

void syncDestination(const PassContext& context, const std::string& destination) {
    Folder folder;
    if (!Folder::open(destination, folder))
        return;  // never made: its error is logged already
    if (!syncFileSystem(folder))
        context.log("Error writing destination folder to disk: " + destination);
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
        // What the passes delete or replace is kept at the destination, for
        // as many days as the run is told.
        PassContext passes = context;
        std::optional<KeptVersions> versions;
        if (context.keepVersionsDays > 0) {
            const std::time_t start = context.runStart != 0 ? context.runStart : std::time(nullptr);
            if (sourceReadable(source)) {
                applyRetention(context, destination, context.keepVersionsDays,
                               context.keepVersionsMaxMiB, start, context.preview);
            }
            versions.emplace(destination, start, context.preview);
            passes.versions = &*versions;
        }
        // The copy pass notes what the orphan pass needs, so that each folder
        // is read once on each side.
        OrphanPlan plan;
        const bool orphans = set.deleteOrphans != 0;
        copyAndUpdate(passes, source, destination, set.includeSubfolders != 0, set,
                      orphans ? &plan : nullptr);
        if (orphans)
            removeOrphans(passes, source, destination, set.includeSubfolders != 0, &plan);
        if (versions) {
            if (const std::string kept = versions->summary(); !kept.empty())
                context.log(kept);
        }
        // Done means on disk: a power cut right after a run must not leave
        // copies that look up to date and are empty.
        if (context.syncDestinations && !context.preview)
            syncDestination(context, destination);
    }
}

std::string runLockPath(const std::string& dataFolder) {
    return joinPath(dataFolder, RunLockName);
}

bool runProtection(const PassContext& given, const SetTable& table,
                   const std::string& dataFolder) {
    // Every destination's kept versions of this run carry the run's start.
    PassContext context = given;
    if (context.runStart == 0)
        context.runStart = std::time(nullptr);
    context.host.stopScheduleTick();
    // Runs of the same settings take turns, from any process.
    RunLock lock(runLockPath(dataFolder));
    if (!lock.tryLock()) {
        auto stillWaiting = [&] {
            return "Still waiting for another protection run of these sets (process " +
                   std::to_string(lock.holder()) + ")";
        };
        if (!context.waitForOtherRuns) {
            context.log(stillWaiting());
            return false;
        }
        context.log("Waiting for another protection run of these sets to finish");
        // A run that never ends (a disk that hangs) is named once.
        if (!lock.lockWithin(context.waitingNotice)) {
            context.log(stillWaiting());
            lock.lock();
        }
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
    // A preview leaves the log file as it was.
    if (context.settings.logKeepOnDisk.on() && !context.preview) {
        if (writeLogFile(logFilePath(dataFolder), context.host.logLines()) ==
            LogFileResult::CannotCreate) {
            context.log("Error creating file");
        }
    }
    return true;
}

}  // namespace sorvel

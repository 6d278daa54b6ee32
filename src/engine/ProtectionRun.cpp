#include "engine/ProtectionRun.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "engine/CopyPass.h"
#include "engine/OrphanPass.h"
#include "log/ActivityLog.h"
#include "engine/FolderGuard.h"
#include "engine/KeptVersions.h"
#include "engine/MountPoints.h"
#include "remote/RemoteDestination.h"
#include "engine/WarningPrompt.h"
#include "log/ActivityLog.h"
#include "store/StateFile.h"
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

// Counts what a pass would do, and says nothing.
class CountingHost : public EngineHost {
public:
    void setStatus(const std::string&, bool) override {}
    void addLogLine(const std::string&) override {}
    void askWarning(const std::string&, std::function<void(bool)> answer) override {
        answer(false);
    }
    void noteAction(EngineAction action, std::uint64_t) override {
        if (action == EngineAction::FileDeleted)
            ++deletedFiles;
    }
    std::uint64_t deletedFiles = 0;
};

// Passes each call on to the run's host, and notes the error lines of the
// set being run, for its outcome.
class WatchingHost : public EngineHost {
public:
    explicit WatchingHost(EngineHost& host) : host_(host) {}
    void setStatus(const std::string& text, bool repaint) override { host_.setStatus(text, repaint); }
    void addLogLine(const std::string& text) override {
        if (isErrorLine(text)) {
            if (text.starts_with(HeldPrefix)) {
                if (++held == 1)
                    heldLineText = text;
            }
            else if (text.starts_with(NotMountedPrefix))
                notMounted = true;
            else if (++errors == 1)
                firstError = text;
        }
        host_.addLogLine(text);
    }
    void askWarning(const std::string& message, std::function<void(bool)> answer) override {
        host_.askWarning(message, std::move(answer));
    }
    void startScheduleTick() override { host_.startScheduleTick(); }
    void stopScheduleTick() override { host_.stopScheduleTick(); }
    void setScheduleLine(const std::string& text) override { host_.setScheduleLine(text); }
    std::vector<std::string> logLines() override { return host_.logLines(); }
    void noteAction(EngineAction action, std::uint64_t bytes) override {
        host_.noteAction(action, bytes);
    }

    std::uint64_t errors = 0;
    std::uint64_t held = 0;
    bool notMounted = false;
    std::string firstError;
    std::string heldLineText;

private:
    EngineHost& host_;
};

// A folder recorded as a mount point that is one no more (the disk is not
// there, and the empty folder below shows).
bool notMountedNow(const PassContext& context, const std::string& folder) {
    if (std::find(context.mountPoints.begin(), context.mountPoints.end(), folder) ==
        context.mountPoints.end())
        return false;
    return !isMountPointNow(folder);
}

// What the run would delete and replace at a destination, of how many files.
struct HoldCount {
    std::uint64_t wouldGo = 0;
    std::uint64_t files = 0;
};

// Counts, saying nothing and changing nothing, what the orphan pass would
// delete with a plan (or walking, without one).
std::uint64_t countOrphans(const PassContext& context, const std::string& source,
                           const std::string& destination, bool includeSubfolders,
                           const OrphanPlan* plan) {
    CountingHost counter;
    WarningPrompt warnings;
    PassContext quiet{counter, context.settings, warnings};
    quiet.threads = context.threads;
    quiet.preview = true;
    removeOrphans(quiet, source, destination, includeSubfolders, plan);
    return counter.deletedFiles;
}

void syncDestination(const PassContext& context, const std::string& destination) {
    Folder folder;
    if (!Folder::open(destination, folder))
        return;  // never made: its error is logged already
    if (const Status synced = syncFileSystem(folder); !synced)
        context.log("Error writing destination folder to disk: " + destination +
                    errorReason(synced.error()));
}

}  // namespace

namespace {

// The copy pass and the orphan pass of one destination, held when they would
// delete and replace too much of it.
void protectDestination(const PassContext& context, const ProtectedSet& set,
                        const std::string& source, const std::string& destination) {
    const bool orphans = set.deleteOrphans != 0;
    const bool include = set.includeSubfolders != 0;
    // The copy pass notes what the orphan pass needs, so that each folder
    // is read once on each side.
    OrphanPlan plan;
    const bool mayHold = context.holdPercent > 0 && !context.preview &&
                         (context.releaseHoldFor.empty() || context.releaseHoldFor != set.name.str());
    if (!mayHold) {
        copyAndUpdate(context, source, destination, include, set, orphans ? &plan : nullptr);
        if (orphans)
            removeOrphans(context, source, destination, include, &plan);
        return;
    }
    // New files are copied at once; the first stale file ends the pass, and
    // the whole change is counted before anything is replaced or deleted.
    PassContext first = context;
    first.replacements = Replacements::StopAtFirst;
    const CopyResult copied =
        copyAndUpdate(first, source, destination, include, set, orphans ? &plan : nullptr);
    HoldCount count;
    if (copied.stoppedAtReplacement) {
        CountingHost counter;
        WarningPrompt warnings;
        PassContext quiet{counter, context.settings, warnings};
        quiet.threads = context.threads;
        quiet.preview = true;
        OrphanPlan counted;
        const CopyResult seen =
            copyAndUpdate(quiet, source, destination, include, set, orphans ? &counted : nullptr);
        count.files = seen.destinationFiles;
        count.wouldGo = seen.replacements;
        if (orphans) {
            const std::uint64_t deleted = countOrphans(context, source, destination, include, &counted);
            count.wouldGo += deleted;
            count.files += deleted;
        }
    } else {
        count.files = copied.destinationFiles;
        if (orphans) {
            const std::uint64_t deleted = countOrphans(context, source, destination, include, &plan);
            count.wouldGo += deleted;
            count.files += deleted;
        }
    }
    const std::uint64_t percent = static_cast<std::uint64_t>(context.holdPercent);
    if (count.files > 0 && count.wouldGo >= context.holdMinFiles &&
        count.wouldGo * 100 > percent * count.files) {
        if (copied.stoppedAtReplacement) {
            // The new files past the first stale one are still copied.
            PassContext rest = context;
            rest.replacements = Replacements::Skip;
            copyAndUpdate(rest, source, destination, include, set);
        }
        context.log(heldLine(count.wouldGo, count.files, destination));
        return;
    }
    if (copied.stoppedAtReplacement) {
        // From the start again: what was copied is up to date now and says
        // nothing, so the lines are those of one pass.
        plan = OrphanPlan();
        copyAndUpdate(context, source, destination, include, set, orphans ? &plan : nullptr);
    }
    if (orphans)
        removeOrphans(context, source, destination, include, &plan);
}

}  // namespace

bool readHeldLine(const std::string& line, std::uint64_t& wouldGo, std::string& destination) {
    static const std::string Middle = " files at ";
    static const std::string End = " would be deleted or replaced; nothing was deleted";
    const std::string prefix = HeldPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < End.size() ||
        line.compare(line.size() - End.size(), End.size(), End) != 0)
        return false;
    const std::size_t middle = line.find(Middle);
    if (middle == std::string::npos)
        return false;
    wouldGo = std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    destination = line.substr(middle + Middle.size(), line.size() - End.size() - middle - Middle.size());
    return true;
}

std::string heldLine(std::uint64_t wouldGo, std::uint64_t files, const std::string& destination) {
    return HeldPrefix + std::to_string(wouldGo) + " of " + std::to_string(files) + " files at " +
           destination + " would be deleted or replaced; nothing was deleted";
}

void protectSet(const PassContext& context, const ProtectedSet& set) {
    const std::string source = set.sourceFolder.str();
    // A source disk that is not there shows as an empty folder.
    if (notMountedNow(context, source)) {
        context.log(NotMountedPrefix + source);
        return;
    }
    const int destinations = std::clamp(set.destinationCount, 0, MaxDestinations);
    for (int d = 0; d < destinations; ++d) {
        const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        context.log("===========> Synchronizing: " + source + " and " + destination);
        if (notMountedNow(context, destination)) {
            context.log(NotMountedPrefix + destination);
            continue;
        }
        // On another machine: rsync over ssh does the passes.
        if (isRemoteDestination(destination)) {
            protectRemoteDestination(context, set, source, destination);
            continue;
        }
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
        protectDestination(passes, set, source, destination);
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

void applyConfig(PassContext& context, const Config& config) {
    context.keepVersionsDays = config.keepVersionsDays;
    context.keepVersionsMaxMiB = config.keepVersionsMaxMiB;
    context.holdPercent = config.holdPercent;
    context.holdMinFiles = static_cast<std::uint64_t>(config.holdMinFiles);
    context.mountPoints = config.mountPoints;
    context.sshConfig = config.sshConfig;
}

std::string runLockPath(const std::string& dataFolder) {
    return joinPath(dataFolder, RunLockName);
}

namespace {

// Everything a run is told, but its host.
void copyOptions(const PassContext& from, PassContext& to) {
    to.threads = from.threads;
    to.syncDestinations = from.syncDestinations;
    to.waitForOtherRuns = from.waitForOtherRuns;
    to.waitingNotice = from.waitingNotice;
    to.keepVersionsDays = from.keepVersionsDays;
    to.keepVersionsMaxMiB = from.keepVersionsMaxMiB;
    to.runStart = from.runStart;
    to.preview = from.preview;
    to.holdPercent = from.holdPercent;
    to.holdMinFiles = from.holdMinFiles;
    to.releaseHoldFor = from.releaseHoldFor;
    to.onlySet = from.onlySet;
    to.mountPoints = from.mountPoints;
    to.replacements = from.replacements;
    to.sshConfig = from.sshConfig;
}

// Keeps the time of each set's last clean run across runs that were not.
void recordRunStates(const std::string& dataFolder, std::vector<SetState>& states) {
    const std::vector<SetState> before = readStates(dataFolder);
    for (SetState& state : states) {
        if (state.result != SetState::Result::Ok)
            state.lastOk = stateOf(before, state.name).lastOk;
    }
    (void)recordStates(dataFolder, states);
}

}  // namespace

bool runProtection(const PassContext& given, const SetTable& table,
                   const std::string& dataFolder, std::vector<SetState>* outcomes) {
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
    std::vector<SetState> states;
    // The count is read afresh for every set: a set added during the run is
    // protected by it if the run has not passed its place yet.
    for (int s = 0; s < table.setCount(); ++s) {
        if (!table.copySet(s, set))
            break;
        if (!context.onlySet.empty() && set.name.str() != context.onlySet)
            continue;
        WatchingHost watching(context.host);
        PassContext watched{watching, context.settings, context.warnings};
        copyOptions(context, watched);
        protectSet(watched, set);
        SetState state;
        state.name = set.name.str();
        state.lastRun = static_cast<std::int64_t>(std::time(nullptr));
        state.errors = watching.errors + watching.held + (watching.notMounted ? 1 : 0);
        state.firstError = watching.firstError;
        readHeldLine(watching.heldLineText, state.heldFiles, state.heldDestination);
        if (watching.errors > 0)
            state.result = SetState::Result::Errors;
        else if (watching.held > 0)
            state.result = SetState::Result::Held;
        else if (watching.notMounted)
            state.result = SetState::Result::NotMounted;
        if (state.result == SetState::Result::Ok)
            state.lastOk = state.lastRun;
        if (outcomes != nullptr)
            outcomes->push_back(state);
        states.push_back(std::move(state));
    }
    // One history for the window program and sorvel-cli; a preview has none.
    if (!context.preview && !dataFolder.empty())
        recordRunStates(dataFolder, states);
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

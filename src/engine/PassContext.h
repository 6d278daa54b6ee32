#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/EngineHost.h"
#include "platform/ProcessLimits.h"
#include "platform/Status.h"
#include "engine/WarningPrompt.h"
#include "store/Settings.h"

namespace sorvel {

class KeptVersions;

// The first line of a preview.
constexpr const char* PreviewLine = "Preview: nothing is changed";

// Longest path the passes handle; an entry whose path is longer is reported
// and skipped, never cut.
constexpr std::size_t MaxEnginePath = 1023;

enum class WalkThreads { One, Two };

// What the copy pass does with a stale file: replaces it, stops the pass
// there (a run that may be held finds out first), or leaves it (a held run).
enum class Replacements { Do, StopAtFirst, Skip };

// What every pass of a run works with.
struct PassContext {
    EngineHost& host;
    const Settings& settings;
    WarningPrompt& warnings;
    // Whether the passes read folders and copy small files on a second
    // thread, ahead of the walk; the lines are the same either way.
    WalkThreads threads = WalkThreads::Two;
    // Whether a destination's data are put on disk (one syncfs) before it
    // counts as done; off only for measuring against tools that do not.
    bool syncDestinations = true;
    // Whether a run waits for another run of the same settings, and after
    // how long of waiting it says so again.
    bool waitForOtherRuns = true;
    std::chrono::milliseconds waitingNotice = std::chrono::minutes(10);
    // Days that what a run deletes or replaces is kept at its destination
    // (0: deleted and replaced for good), and the most it takes there (MiB,
    // 0: no cap).
    int keepVersionsDays = 0;
    std::int64_t keepVersionsMaxMiB = 0;
    // When the run started: it names the run's versions folder and dates
    // kept versions (0: now, when the run starts).
    std::time_t runStart = 0;
    // A preview says what the run would do, with every file's line, and
    // changes nothing.
    bool preview = false;
    // Where the destination being mirrored keeps what its passes remove;
    // null when nothing is kept.
    KeptVersions* versions = nullptr;
    // The hold: a destination where the run would delete or replace more
    // than holdPercent of the files (0: never) and at least holdMinFiles is
    // held: new files are copied, nothing is deleted or replaced.
    int holdPercent = 0;
    std::uint64_t holdMinFiles = 100;
    // A set whose run goes without the hold, once (empty: none).
    std::string releaseHoldFor = {};
    // Only this set is run (empty: every set).
    std::string onlySet = {};
    // Folders that were mount points when their sets were stored: one that
    // is no longer mounted is not protected.
    std::vector<std::string> mountPoints = {};
    Replacements replacements = Replacements::Do;
    // An ssh configuration file for remote destinations (empty: ssh's own).
    std::string sshConfig = {};

    void log(const std::string& text) const { host.addLogLine(text); }
    void status(const std::string& text, bool repaint) const { host.setStatus(text, repaint); }
    bool fileDetail() const { return preview || settings.logFileDetail.on(); }
    // The threads a pass uses: reading and copying ahead hold file handles
    // beyond what the walk itself needs (measured: up to about 1,000 on a
    // wide tree of small folders; 2,048 entries ahead at most), so where the
    // open-file limit is below MinHandlesForTwo, one thread walks alone and
    // both modes give the same result.
    static constexpr unsigned long MinHandlesForTwo = 4096;
    WalkThreads walkThreads() const {
        return threads == WalkThreads::Two && openFileLimit() >= MinHandlesForTwo
                   ? WalkThreads::Two
                   : WalkThreads::One;
    }
    // Logs an error line, ending with the system's reason when one is
    // given, and raises the warning question for it.
    void logAndWarn(const std::string& prefix, const std::string& detail, int error = 0) const {
        host.addLogLine(prefix + detail + errorReason(error));
        warnings.raiseWarning(host, prefix, detail);
    }
};

}  // namespace sorvel

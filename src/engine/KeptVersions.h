#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

struct PassContext;

// What a run removes or replaces at a destination is kept there, in
// DEST/.sorvel-versions/STAMP/ + its path below DEST, where STAMP is the
// run's start ("YYYY-MM-DD HHMMSS", local time). Keeping is a rename on the
// same file system: a whole folder moves in one step.
constexpr const char* VersionsFolderName = ".sorvel-versions";

// The stamp of a run that started at a time, in local time.
std::string versionStamp(std::time_t when);
// The time a run folder's name stands for; false for a name that is not a
// stamp (such a folder is never touched).
bool parseVersionStamp(const std::string& name, std::time_t& when);

// One run's kept versions at one destination: made as the first entry is
// kept, shared by the copy pass's threads and the orphan pass.
class KeptVersions {
public:
    // With preview on, nothing is made and nothing moved: entries are only
    // counted, as the run would keep them.
    KeptVersions(std::string destination, std::time_t runStart, bool preview = false);

    enum class Result { Kept, NotKept };

    // Moves an entry of a destination folder (path is its full path, below
    // the destination) into the run's versions folder.
    Result keepEntry(const Folder& folder, const char* name, const std::string& path);
    // The folder of the run's versions folder where an entry of the
    // destination at path is kept, made when missing; null when it cannot be
    // made (and always in a preview).
    std::shared_ptr<const Folder> folderFor(const std::string& path);

    void countDeleted() { deleted_.fetch_add(1, std::memory_order_relaxed); }
    void countReplaced() { replaced_.fetch_add(1, std::memory_order_relaxed); }
    bool preview() const { return preview_; }
    // The line that follows a destination's passes when anything was kept;
    // empty when nothing was.
    std::string summary() const;
    std::string runFolder() const;
    std::uint64_t deletedCount() const { return deleted_.load(); }
    std::uint64_t replacedCount() const { return replaced_.load(); }

private:
    std::string relativeFolderOf(const std::string& path) const;
    const Folder* openRun();

    std::string destination_;
    std::string stamp_;
    bool preview_;
    std::mutex mutex_;
    std::unique_ptr<Folder> run_;  // the run's folder, once made
    bool runFailed_ = false;
    // The last few folders used, by their path below the destination.
    std::map<std::string, std::shared_ptr<const Folder>> folders_;
    std::atomic<std::uint64_t> deleted_{0};
    std::atomic<std::uint64_t> replaced_{0};
};

// One run folder of a destination's kept versions.
struct KeptRun {
    std::string stamp;   // the folder's name
    std::string path;    // the folder
    std::time_t time = 0;
    std::uint64_t files = 0;  // files and links
    std::uint64_t bytes = 0;
};

// One kept file, link or folder of a run, below the run folder.
struct KeptEntry {
    std::string path;  // relative to the run folder (and to the destination)
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    FileTime lastWriteTime;
};

// The run folders kept at a destination, oldest first, with what they hold.
std::vector<KeptRun> listKeptRuns(const std::string& destination);
// Everything a run folder holds, folders before what they hold.
std::vector<KeptEntry> listKeptEntries(const std::string& runFolder);

// At the start of a destination's run: removes the run folders older than
// days (by their stamp), then the oldest until the rest take at most maxMiB
// (0: no cap), one line each: "Removed kept versions of STAMP: FOLDER".
// With preview on, only the lines are given.
void applyRetention(const PassContext& context, const std::string& destination, int days,
                    std::int64_t maxMiB, std::time_t now, bool preview);

// Copies kept files of a run folder back: every file below it, or those at or
// below the paths given (relative to the run folder), into target at the same
// path, with their times and permissions; never over an entry there ("Not
// restored, file exists: PATH"). Lines go to log; true when every file asked
// for was restored.
struct RestoreResult {
    std::uint64_t restored = 0;
    std::uint64_t refused = 0;
    std::uint64_t failed = 0;
    bool ok() const { return refused == 0 && failed == 0; }
};
RestoreResult restoreKept(const std::string& runFolder, const std::vector<std::string>& paths,
                          const std::string& target,
                          const std::function<void(const std::string&)>& log);

}  // namespace sorvel

/*
 * Keeps the destination entries a run deletes or replaces, below a versions folder in the
 * destination, in one subfolder per run named by its local start time. It also lists, trims and
 * restores those runs later. A KeptVersions object makes its run folder on the first kept entry
 * and mirrors each entry's relative folder below it, caching those folders under mutex_.
 * listKeptRuns and listKeptEntries walk kept trees without crossing mounts. applyRetention drops
 * whole runs by age, then by total size, and restoreKept copies entries back without writing over
 * anything present.
 */
#include "engine/KeptVersions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "engine/PassContext.h"
#include "platform/LocalTime.h"

namespace sorvel {

namespace {

constexpr std::size_t StampSize = 17;  // "YYYY-MM-DD HHMMSS"
// Once this many folders are cached, the cache is emptied whole; folders already handed out live
// on through their shared pointers.
constexpr std::size_t MaxCachedFolders = 64;
constexpr std::uint64_t MiB = 1024 * 1024;

bool isDotOrDotDot(const std::string& name) {
    return name == "." || name == "..";
}

// Opens a folder below another, making it (private to its owner) when it is
// missing.
Status openOrMake(const Folder& parent, const char* name, Folder& out) {
    if (Folder::openAt(parent, name, out))
        return Status::success();
    // An EEXIST from the create means the folder appeared after the failed open, so it is opened
    // once more rather than failing.
    const Status made = createFolderAt(parent, name, 0700);
    if (!made.ok() && made.error() != EEXIST)
        return made;
    return Folder::openAt(parent, name, out);
}

// Visits everything below an open folder, folders before what they hold; a
// folder that is another file system's (a mount) is listed, never entered.
template <typename Visit>
void visitBelow(const Folder& folder, std::uint64_t device, const std::string& relative,
                Visit& visit) {
    FolderReader reader(folder);
    EntryInfo entry;
    std::vector<EntryInfo> folders;
    // The listing ends at its end or at a read error alike, so an unreadable folder yields
    // whatever was read before the error.
    while (reader.next(entry) == FolderReader::Result::Entry) {
        if (isDotOrDotDot(entry.name))
            continue;
        const std::string path = relative.empty() ? entry.name : relative + '/' + entry.name;
        // Every entry, folder or not, is visited with its path relative to the walk's start, such
        // as "a/b.txt"; subfolders are entered only after the listing is done.
        visit(path, entry);
        if (entry.kind == EntryKind::Folder)
            folders.push_back(std::move(entry));
    }
    for (const EntryInfo& below : folders) {
        Folder child;
        EntryInfo info;
        // A child that cannot be opened, lies on another device or is a mount root is skipped, so
        // counts and lists stay on one file system.
        if (!Folder::openAt(folder, below.name.c_str(), child) || !describeFolder(child, info) ||
            info.device != device || info.mountRoot)
            continue;
        visitBelow(child, device, relative.empty() ? below.name : relative + '/' + below.name,
                   visit);
    }
}

// Removes a folder and everything in it, staying on its own file system:
// false when anything stays.
bool removeTree(const Folder& parent, const char* name, std::uint64_t device) {
    Folder folder;
    EntryInfo info;
    // A name that cannot be opened as a folder is deleted as a file or link instead.
    if (!Folder::openAt(parent, name, folder))
        return deleteFileAt(parent, name).ok();
    // A folder on another device, or a mount root, is not emptied, and that counts as not whole.
    if (!describeFolder(folder, info) || info.device != device || info.mountRoot)
        return false;
    bool whole = true;
    {
        FolderReader reader(folder, false);
        EntryInfo entry;
        std::vector<std::string> folders;
        while (reader.next(entry) == FolderReader::Result::Entry) {
            if (isDotOrDotDot(entry.name))
                continue;
            if (entry.kind == EntryKind::Folder)
                folders.push_back(std::move(entry.name));
            else if (!deleteFileAt(folder, entry.name.c_str()))
                whole = false;
        }
        // The recursive call comes first, so each subfolder is still tried after an earlier
        // failure.
        for (const std::string& below : folders)
            whole = removeTree(folder, below.c_str(), device) && whole;
    }
    folder = Folder();
    return whole && removeFolderAt(parent, name).ok();
}

// A path given to restore, relative to the run folder: no empty, "." or ".."
// parts, not absolute.
bool isPlainRelative(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    std::size_t start = 0;
    // Using <= runs the loop once more for the part after the last slash, even when that part is
    // empty: "a/" passes, "a//b" fails on its empty middle part, and "../x" fails on its first
    // part.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() ? end != path.size() : (part == "." || part == ".."))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string versionStamp(std::time_t when) {
    return localTimeText(static_cast<std::int64_t>(when), "%Y-%m-%d %H%M%S");
}

bool parseVersionStamp(const std::string& name, std::time_t& when) {
    if (name.size() < StampSize)
        return false;
    // Each 'd' must be a digit and every other character must match exactly.
    static constexpr char Shape[] = "dddd-dd-dd dddddd";
    for (std::size_t i = 0; i < StampSize; ++i) {
        const char c = name[i];
        if (Shape[i] == 'd' ? (c < '0' || c > '9') : c != Shape[i])
            return false;
    }
    // A second run in the same second has "-2" and so on after its stamp.
    if (name.size() > StampSize && name[StampSize] != '-')
        return false;
    // Fields are not range-checked: mktime reads them as local time, with tm_isdst = -1 letting it
    // settle daylight saving. It carries an out-of-range field over, so a month of 13 becomes the
    // first month of the next year.
    std::tm local{};
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i)
            value = value * 10 + (name[i] - '0');
        return value;
    };
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(5, 2) - 1;
    local.tm_mday = number(8, 2);
    local.tm_hour = number(11, 2);
    local.tm_min = number(13, 2);
    local.tm_sec = number(15, 2);
    local.tm_isdst = -1;
    when = std::mktime(&local);
    return when != static_cast<std::time_t>(-1);
}

// The stamp may later gain a "-2"-style suffix when openRun finds it taken.
KeptVersions::KeptVersions(std::string destination, std::time_t runStart, bool preview)
    : destination_(std::move(destination)), stamp_(versionStamp(runStart)), preview_(preview) {}

std::string KeptVersions::runFolder() const {
    return joinPath(joinPath(destination_, VersionsFolderName), stamp_);
}

std::string KeptVersions::summary() const {
    const std::uint64_t deleted = deleted_.load();
    const std::uint64_t replaced = replaced_.load();
    if (deleted + replaced == 0)
        return {};
    return "Kept " + std::to_string(deleted) + " deleted and " + std::to_string(replaced) +
           " replaced files in " + runFolder();
}

std::string KeptVersions::relativeFolderOf(const std::string& path) const {
    // Assumes path begins with destination_. With "/d" and "/d/a/b.txt", the prefix and one slash
    // are skipped, leaving "a/b.txt", whose folder part is returned.
    std::size_t skip = destination_.size();
    if (skip < path.size() && path[skip] == '/')
        ++skip;
    return folderOfPath(std::string_view(path).substr(std::min(skip, path.size())));
}

// The run's folder, made with the first entry kept; a stamp that another run
// has taken already (two runs in one second) gets "-2" and so on.
const Folder* KeptVersions::openRun() {
    // Called with mutex_ held; success and failure both stick for the object's life, so a failed
    // make is never retried.
    if (run_ || runFailed_)
        return run_.get();
    Folder destination;
    Folder versions;
    if (!Folder::open(destination_, destination) ||
        !openOrMake(destination, VersionsFolderName, versions)) {
        runFailed_ = true;
        return nullptr;
    }
    const std::string base = stamp_;
    // Tries up to 99 names: the bare stamp, then "-2" to "-99". Only EEXIST moves on; any other
    // create error ends the search through the break below.
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string name = attempt == 1 ? base : base + '-' + std::to_string(attempt);
        const Status made = createFolderAt(versions, name.c_str(), 0700);
        if (made.ok() || made.error() != EEXIST) {
            auto run = std::make_unique<Folder>();
            if (!made.ok() || !Folder::openAt(versions, name.c_str(), *run))
                break;
            // stamp_ now names the folder actually taken, so runFolder and summary report that
            // folder.
            stamp_ = name;
            run_ = std::move(run);
            return run_.get();
        }
    }
    runFailed_ = true;
    return nullptr;
}

std::shared_ptr<const Folder> KeptVersions::folderFor(const std::string& path) {
    if (preview_)
        return nullptr;
    const std::string relative = relativeFolderOf(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // The cache key is the relative folder; an empty one means the run folder itself, since the
    // loop below then makes nothing.
    if (const auto it = folders_.find(relative); it != folders_.end())
        return it->second;
    const Folder* run = openRun();
    if (run == nullptr)
        return nullptr;
    Folder current;
    if (!Folder::duplicate(*run, current))
        return nullptr;
    // Each part is opened, or made with mode 0700, one level at a time below a duplicate of the
    // run folder's handle.
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, end - start);
        Folder below;
        if (!openOrMake(current, part.c_str(), below))
            return nullptr;
        current = std::move(below);
        start = end + 1;
    }
    if (folders_.size() >= MaxCachedFolders)
        folders_.clear();
    auto folder = std::make_shared<Folder>(std::move(current));
    folders_.emplace(relative, folder);
    return folder;
}

KeptVersions::Result KeptVersions::keepEntry(const Folder& folder, const char* name,
                                             const std::string& path) {
    // A preview reports the entry as kept without touching it.
    if (preview_)
        return Result::Kept;
    const auto into = folderFor(path);
    // The entry keeps its own name in the mirrored folder; failing to get that folder or to move
    // the entry reports NotKept.
    if (!into || !moveEntryAt(folder, name, *into, name))
        return Result::NotKept;
    return Result::Kept;
}

std::vector<KeptRun> listKeptRuns(const std::string& destination) {
    std::vector<KeptRun> runs;
    const std::string top = joinPath(destination, VersionsFolderName);
    Folder versions;
    EntryInfo info;
    if (!Folder::open(top, versions) || !describeFolder(versions, info))
        return runs;
    std::vector<EntryInfo> entries;
    if (!listFolder(top, entries))
        return runs;
    for (const EntryInfo& entry : entries) {
        KeptRun run;
        // Only folders whose names begin with a valid stamp count; anything else in the versions
        // folder is ignored.
        if (entry.kind != EntryKind::Folder || !parseVersionStamp(entry.name, run.time))
            continue;
        run.stamp = entry.name;
        run.path = joinPath(top, entry.name);
        Folder folder;
        if (Folder::openAt(versions, entry.name.c_str(), folder)) {
            auto count = [&run](const std::string&, const EntryInfo& e) {
                if (e.kind == EntryKind::Folder)
                    return;
                ++run.files;
                run.bytes += e.size;
            };
            // Files and links add to the counts with their sizes, on the versions folder's device
            // only.
            visitBelow(folder, info.device, std::string(), count);
        }
        runs.push_back(std::move(run));
    }
    // Oldest first, with equal times ordered by name, so retention removes from the front.
    std::sort(runs.begin(), runs.end(), [](const KeptRun& a, const KeptRun& b) {
        return a.time != b.time ? a.time < b.time : a.stamp < b.stamp;
    });
    return runs;
}

std::vector<KeptEntry> listKeptEntries(const std::string& runFolder) {
    std::vector<KeptEntry> entries;
    Folder folder;
    EntryInfo info;
    if (!Folder::open(runFolder, folder) || !describeFolder(folder, info))
        return entries;
    auto note = [&entries](const std::string& path, const EntryInfo& e) {
        KeptEntry kept;
        kept.path = path;
        kept.kind = e.kind;
        // Folders report size 0; the list comes in visitBelow's order, so each folder precedes
        // what it holds.
        kept.size = e.kind == EntryKind::Folder ? 0 : e.size;
        kept.lastWriteTime = e.lastWriteTime;
        entries.push_back(std::move(kept));
    };
    visitBelow(folder, info.device, std::string(), note);
    return entries;
}

void applyRetention(const PassContext& context, const std::string& destination, int days,
                    std::int64_t maxMiB, std::time_t now, bool preview) {
    std::vector<KeptRun> runs = listKeptRuns(destination);
    if (runs.empty())
        return;
    Folder versions;
    EntryInfo info;
    // A preview never opens the versions folder; remove then short-circuits before info.device is
    // read.
    if (!preview && (!Folder::open(joinPath(destination, VersionsFolderName), versions) ||
                     !describeFolder(versions, info)))
        return;
    auto remove = [&](const KeptRun& run) {
        if (preview || removeTree(versions, run.stamp.c_str(), info.device))
            context.log("Removed kept versions of " + run.stamp + ": " + run.path);
        else
            context.log("Error removing kept versions: " + run.path);
    };
    // Seconds in the given days: 7 days give 604800, and any run stamped more than that before now
    // is removed.
    const std::int64_t limit = static_cast<std::int64_t>(days) * 24 * 3600;
    std::vector<KeptRun> left;
    for (const KeptRun& run : runs) {
        if (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(run.time) > limit)
            remove(run);
        else
            left.push_back(run);
    }
    // A cap of zero or less means age alone decides.
    if (maxMiB <= 0)
        return;
    std::uint64_t total = 0;
    for (const KeptRun& run : left)
        total += run.bytes;
    const std::uint64_t cap = static_cast<std::uint64_t>(maxMiB) * MiB;
    // Remaining runs are removed oldest first until the total fits. With a 100 MiB cap and runs of
    // 60, 50 and 30 MiB (140 in all), the 60 MiB run goes and 80 remain. The total drops even when
    // a removal fails.
    for (const KeptRun& run : left) {
        if (total <= cap)
            break;
        remove(run);
        total -= run.bytes;
    }
}

RestoreResult restoreKept(const std::string& runFolder, const std::vector<std::string>& paths,
                          const std::string& target,
                          const std::function<void(const std::string&)>& log) {
    RestoreResult result;
    // One file or link back to its place, never over what is there.
    auto restoreOne = [&](const std::string& relative, EntryKind kind) {
        const std::string from = joinPath(runFolder, relative);
        const std::string to = joinPath(target, relative);
        EntryInfo present;
        if (kind == EntryKind::Folder) {
            if (lookupEntry(to, present).ok())
                return;
            if (!makeSurePathExists(to)) {
                log("Restore error: " + from + "-->" + to);
                ++result.failed;
            }
            return;
        }
        if (lookupEntry(to, present).ok()) {
            log("Not restored, file exists: " + to);
            ++result.refused;
            return;
        }
        Folder fromFolder;
        Folder toFolder;
        const std::string toParent = folderOfPath(to);
        Status copied = Folder::open(folderOfPath(from), fromFolder);
        // When the target's parent cannot be opened, its whole chain is made first and then
        // opened.
        if (copied && !Folder::open(toParent, toFolder)) {
            copied = makeSurePathExists(toParent);
            if (copied)
                copied = Folder::open(toParent, toFolder);
        }
        // For "a/b.txt" rfind finds the slash and this gives "b.txt"; with no slash, npos + 1
        // wraps to 0 and the whole path is kept.
        const std::string name = relative.substr(relative.rfind('/') + 1);
        if (copied)
            copied = copyToFreeNameAt(fromFolder, name.c_str(), toFolder, name.c_str());
        if (copied) {
            log("Restored " + from + "-->" + to);
            ++result.restored;
        } else if (copied.error() == EEXIST) {
            log("Not restored, file exists: " + to);
            ++result.refused;
        } else {
            log("Restore error: " + from + "-->" + to);
            ++result.failed;
        }
    };
    // No paths asked means the whole run, as one empty path.
    std::vector<std::string> asked = paths;
    if (asked.empty())
        asked.emplace_back();
    for (std::string path : asked) {
        // Trailing slashes are removed, but a lone "/" stays and is then refused as not plain.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        EntryInfo entry;
        const std::string kept = path.empty() ? runFolder : joinPath(runFolder, path);
        // The shape check runs before the look-up, so a path that is absolute or has empty, "." or
        // ".." parts is never looked up under the run folder.
        if ((!path.empty() && !isPlainRelative(path)) || !lookupEntry(kept, entry)) {
            log("Not in the kept run: " + path);
            ++result.failed;
            continue;
        }
        if (entry.kind != EntryKind::Folder) {
            restoreOne(path, entry.kind);
            continue;
        }
        // The run folder itself has no target entry of its own. A named folder is made first, then
        // each entry below it in listing order, folders before their contents.
        if (!path.empty())
            restoreOne(path, EntryKind::Folder);
        for (const KeptEntry& below : listKeptEntries(kept))
            restoreOne(path.empty() ? below.path : path + '/' + below.path, below.kind);
    }
    return result;
}

}  // namespace sorvel

/*
 * Mirrors a source folder to a remote destination by running rsync over ssh.
 * protectRemoteDestination checks the source, prunes old kept versions over ssh and builds the
 * argument list with rsyncArguments. When a hold percentage applies, it first does a dry run; its
 * counts decide whether the real run may replace and delete, or may only add new files. runRsync
 * parses each itemized output line into an Item, and runAndLog turns items into log lines and
 * action counts.
 */
#include "remote/RemoteDestination.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <functional>

#include "engine/KeptVersions.h"
#include "engine/ProtectionRun.h"
#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// rsync writes unprintable bytes of names as "\#ooo".
std::string unescapeName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape is a backslash, '#' and three digits read as octal: "\#012" becomes byte 8 + 2
        // = 10.
        if (text[i] == '\\' && i + 4 < text.size() && text[i + 1] == '#' &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 4]))) {
            out += static_cast<char>((text[i + 2] - '0') * 64 + (text[i + 3] - '0') * 8 +
                                     (text[i + 4] - '0'));
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool sourceHoldsAnything(const Folder& folder, bool includeSubfolders) {
    FolderReader reader(folder, false);
    EntryInfo entry;
    while (reader.next(entry) == FolderReader::Result::Entry) {
        // The dot entries and the kept-versions folder do not count as content.
        if (entry.name == "." || entry.name == ".." || entry.name == VersionsFolderName)
            continue;
        // Any entry that is not a folder counts as content; a subfolder counts only when
        // subfolders are mirrored.
        if (entry.kind != EntryKind::Folder || includeSubfolders)
            return true;
    }
    return false;
}

}  // namespace

// Any status not listed reads as "an error"; 255 is the status ssh ends with when it fails.
std::string rsyncStatusText(int status) {
    switch (status) {
        case 1: return "syntax or usage error";
        case 2: return "protocol incompatibility";
        case 3: return "errors selecting input/output files, dirs";
        case 5: return "error starting client-server protocol";
        case 10: return "error in socket I/O";
        case 11: return "error in file I/O";
        case 12: return "error in rsync protocol data stream";
        case 20: return "received SIGUSR1 or SIGINT";
        case 23: return "some files were not transferred";
        case 24: return "some source files vanished";
        case 30: return "timeout in data send/receive";
        case 35: return "timeout waiting for daemon connection";
        case 255: return "the connection failed";
        default: return "an error";
    }
}

std::vector<std::string> rsyncArguments(const PassContext& context, const ProtectedSet& set,
                                        const std::string& source, const std::string& destination,
                                        bool deleteOrphans, const std::string& keptFolder) {
    // BatchMode stops ssh from asking questions nobody could answer. ConnectTimeout gives up a
    // connect after 15 seconds, and ServerAliveInterval probes a quiet connection every 15
    // seconds.
    std::string ssh = "ssh -o BatchMode=yes -o ConnectTimeout=15 -o ServerAliveInterval=15";
    if (!context.sshConfig.empty())
        ssh += " -F '" + context.sshConfig + "'";
    std::vector<std::string> args = {
        // Links as links, times, permissions; the size and time test.
        "-rlpt", "--itemize-changes", "--out-format=%i %n%L", "-e", ssh,
        // The kept versions at the top are no part of the mirror.
        "--exclude=/" + std::string(VersionsFolderName) + "/"};
    if (set.includeSubfolders == 0)
        args.push_back("--exclude=/*/");
    // Exclusions are stored as full source paths: anchored at the source.
    std::string prefix = source;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    for (int e = 0; e < set.exclusionCount && e < MaxExclusions; ++e) {
        const std::string folder = set.exclusions[static_cast<std::size_t>(e)].str();
        // Only exclusions inside the source apply. Source "/data/photos" with exclusion
        // "/data/photos/raw" gives "--exclude=/raw"; "/data/photosX" fails because the prefix ends
        // in '/'.
        if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0)
            args.push_back("--exclude=/" + folder.substr(prefix.size()));
    }
    if (deleteOrphans)
        args.push_back("--delete");
    if (!keptFolder.empty()) {
        args.push_back("--backup");
        args.push_back("--backup-dir=" + keptFolder);
    }
    if (context.preview)
        args.push_back("--dry-run");
    // The trailing '/' makes rsync copy the source's contents into the destination rather than the
    // folder itself.
    args.push_back(prefix);
    std::string target = destination;
    if (target.back() != '/')
        target.push_back('/');
    args.push_back(target);
    return args;
}

namespace {

// One line of rsync's itemized changes.
struct Item {
    std::string code;  // YXcstpoguax, or "*deleting"
    std::string name;  // relative, without a trailing '/'
    bool folder = false;
    bool deletion() const { return code.rfind("*deleting", 0) == 0; }
    // All nine attribute letters shown as '+' mark an item rsync creates.
    bool created() const { return code.size() == 11 && code.compare(2, 9, "+++++++++") == 0; }
    // The second letter is the item type: 'f' for a regular file, 'L' for a link, 'd' for a
    // folder.
    bool file() const { return code.size() > 1 && (code[1] == 'f' || code[1] == 'L'); }
};

bool readItem(const std::string& line, Item& item) {
    // A valid line needs 11 code characters, a space and at least one name character.
    if (line.size() < 13 || line[11] != ' ')
        return false;
    item.code = line.substr(0, 11);
    item.name = unescapeName(std::string_view(line).substr(12));
    // Only for links does " -> " start the target; a file whose name holds those characters keeps
    // them.
    if (const auto arrow = item.name.find(" -> "); arrow != std::string::npos && item.code[1] == 'L')
        item.name.erase(arrow);
    // rsync writes folders with a trailing '/'; it sets folder and is then removed.
    item.folder = !item.name.empty() && item.name.back() == '/';
    while (!item.name.empty() && item.name.back() == '/')
        item.name.pop_back();
    return true;
}

// Runs rsync, handing each item and each error line over as they come;
// gives its exit status, or -2 when it could not be started.
int runRsync(const std::string& rsync, const std::vector<std::string>& arguments,
             const std::function<void(const Item&)>& onItem,
             const std::function<void(const std::string&)>& onError,
             const std::function<void(const std::string&)>& onOther = nullptr) {
    ChildProcess child;
    if (!child.start(rsync, arguments))
        return -2;
    return child.run([&](int stream, std::string line) {
        // Standard error lines are errors; empty ones are dropped.
        if (stream == 1) {
            if (!line.empty())
                onError(line);
            return;
        }
        Item item;
        // Output lines that are not items, such as the --stats lines, go to onOther when it is
        // given.
        if (readItem(line, item))
            onItem(item);
        else if (onOther)
            onOther(line);
    });
}

// "Number of files: 1,234 (reg: 1,000, dir: 234)": the regular files.
std::uint64_t regularFilesOf(const std::string& statsLine) {
    const auto reg = statsLine.find("reg: ");
    if (statsLine.rfind("Number of files:", 0) != 0 || reg == std::string::npos)
        return 0;
    std::uint64_t count = 0;
    // Commas are skipped and the first other character ends the number: "reg: 1,000, dir: 234"
    // gives 1000.
    for (std::size_t i = reg + 5; i < statsLine.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(statsLine[i])))
            count = count * 10 + static_cast<std::uint64_t>(statsLine[i] - '0');
        else if (statsLine[i] != ',')
            break;
    }
    return count;
}


// The real run: each item as the passes' own line, as rsync reports it.
void runAndLog(const PassContext& context, const std::string& rsync,
               const std::vector<std::string>& arguments, const std::string& source,
               const std::string& root, const std::string& keptFolder,
               const std::function<void(const std::string&)>& logError,
               const std::function<void(int)>& ended) {
    std::uint64_t deleted = 0;
    std::uint64_t replaced = 0;
    const int status = runRsync(rsync, arguments, [&](const Item& item) {
        // "." stands for the destination root itself.
        const std::string remote = item.name.empty() || item.name == "." ? root
                                                                          : joinPath(root, item.name);
        if (item.deletion()) {
            // Deleted folders are always logged; deleted files are logged only at file detail.
            if (item.folder) {
                context.host.noteAction(EngineAction::FolderDeleted);
                context.log("Deleted orphaned folder " + remote);
            } else {
                ++deleted;
                context.host.noteAction(EngineAction::FileDeleted);
                if (context.fileDetail())
                    context.log("Deleted orphaned file " + remote);
            }
            return;
        }
        // For a folder, only its creation is logged; changes to its times or permissions are not
        // reported.
        if (item.code[1] == 'd') {
            if (item.created()) {
                context.host.noteAction(EngineAction::FolderCreated);
                context.log("Created destination folder: " + remote);
            }
            return;
        }
        // Any other item type is passed over.
        if (!item.file())
            return;
        const std::string detail = joinPath(source, item.name) + "-->" + remote;
        context.status("Protecting " + joinPath(source, item.name), true);
        // A new file counts as a copy; any other reported file or link counts as updated.
        if (item.created()) {
            context.host.noteAction(EngineAction::FileCopied);
            if (context.fileDetail())
                context.log("Copied " + detail);
        } else {
            ++replaced;
            context.host.noteAction(EngineAction::FileUpdated);
            if (context.fileDetail())
                context.log("Updated: " + detail);
        }
    }, logError);
    // The counts leave out folders, and the line appears only when something was kept.
    if (!keptFolder.empty() && deleted + replaced > 0) {
        context.log("Kept " + std::to_string(deleted) + " deleted and " + std::to_string(replaced) +
                    " replaced files in " + joinPath(root, keptFolder));
    }
    ended(status);
}


// Removes the run folders of kept versions at a remote destination whose
// stamp is older than the days kept, one line each.
void remoteRetention(const PassContext& context, const RemoteTarget& target,
                     const std::string& root) {
    // Uses the run's start time, the same one the new stamp uses, so each set of one run judges
    // age against one moment.
    const std::time_t now = context.runStart != 0 ? context.runStart : std::time(nullptr);
    const std::string versions = joinPath(target.path, VersionsFolderName);
    std::string words;
    std::vector<std::string> names;
    if (runSsh(target, context.sshConfig, {"ls", "-1", "--", quoted(versions)}, words, &names) != 0)
        return;  // none kept yet
    for (const std::string& name : names) {
        std::time_t stamp = 0;
        // Names that are not version stamps are left alone. With 30 days kept, a stamp exactly 30
        // days old stays and one a second older goes.
        if (!parseVersionStamp(name, stamp) ||
            static_cast<std::int64_t>(now) - static_cast<std::int64_t>(stamp) <=
                static_cast<std::int64_t>(context.keepVersionsDays) * 24 * 3600)
            continue;
        const std::string folder = joinPath(joinPath(root, VersionsFolderName), name);
        std::string failed;
        // A preview logs the removal without running rm.
        if (context.preview ||
            runSsh(target, context.sshConfig, {"rm", "-rf", "--", quoted(joinPath(versions, name))},
                   failed) == 0)
            context.log("Removed kept versions of " + name + ": " + folder);
        else
            context.log("Error removing kept versions: " + folder);
    }
}


}  // namespace

void protectRemoteDestination(const PassContext& context, const ProtectedSet& set,
                              const std::string& source, const std::string& destination) {
    const std::string rsync = findOnPath("rsync");
    if (rsync.empty()) {
        context.log(NeedsRsyncPrefix + destination);
        return;
    }
    // The local guards run first, on the source.
    Folder sourceFolder;
    // Opening the source first means an unreadable source stops the set before any connection is
    // made.
    if (const Status opened = Folder::open(source, sourceFolder); !opened) {
        context.logAndWarn("Error reading source folder: ", source, opened.error());
        return;
    }
    const bool include = set.includeSubfolders != 0;
    bool deleteOrphans = set.deleteOrphans != 0;
    // An empty source must not turn --delete into wiping the whole mirror, so deletion is dropped
    // for this run.
    if (deleteOrphans && !sourceHoldsAnything(sourceFolder, include)) {
        context.log("Source folder is empty, nothing deleted: " + source);
        deleteOrphans = false;
    }
    RemoteTarget target;
    (void)parseRemoteDestination(destination, target);
    std::string root = destination;
    // Trailing slashes are dropped from the root used in log lines, but a lone "/" stays.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string keptFolder;
    if (context.keepVersionsDays > 0) {
        const std::time_t start = context.runStart != 0 ? context.runStart : std::time(nullptr);
        // The versions folder with a stamp of this run; replaced and deleted files are moved there
        // by rsync's backup.
        keptFolder = joinPath(VersionsFolderName, versionStamp(start));
        // Old versions are pruned before this run's copy adds a new folder.
        remoteRetention(context, target, root);
    }
    std::string hint;
    auto logError = [&](const std::string& line) {
        // The warning question asks as for a local copy error.
        context.logAndWarn(RemoteErrorPrefix, line);
        // Only the first line that yields a hint keeps it.
        if (hint.empty())
            hint = hostKeyHint(line, target.host);
    };
    auto ended = [&](int status) {
        // What to do about a host key ssh would not take.
        if (!hint.empty())
            context.log(hint);
        // -2 means rsync never started; -1 means it ended by a signal, which is logged as
        // "stopped".
        if (status == -2)
            context.logAndWarn("Copy error: ", source + "-->" + destination, errno);
        else if (status != 0)
            context.log(RsyncEndedPrefix + std::to_string(status) + ": " +
                        (status < 0 ? std::string("stopped") : rsyncStatusText(status)));
    };
    std::vector<std::string> arguments =
        rsyncArguments(context, set, source, destination, deleteOrphans, keptFolder);
    // The hold test runs only on real runs, and never for the set named in releaseHoldFor.
    const bool mayHold = context.holdPercent > 0 && !context.preview &&
                         (context.releaseHoldFor.empty() || context.releaseHoldFor != set.name.str());
    if (mayHold) {
        // A dry run counts what would go first; it also tells a run with
        // nothing to do, which then needs no second connection.
        std::vector<std::string> dry = arguments;
        // Inserted before the source and destination, which stay the last two arguments.
        dry.insert(dry.end() - 2, {"--dry-run", "--stats"});
        std::uint64_t created = 0, replaced = 0, deleted = 0, regular = 0, items = 0;
        const int status = runRsync(
            rsync, dry,
            [&](const Item& item) {
                // A folder's times alone are nothing the passes would do.
                if (item.deletion() || item.file() || item.created())
                    ++items;
                // Deleted files count toward what would go. A file whose first code letter is not
                // '.' would be sent again and so counts as replaced; '.' marks a change of
                // attributes only.
                if (item.deletion() && !item.folder)
                    ++deleted;
                else if (item.file() && item.created())
                    ++created;
                else if (item.file() && item.code[0] != '.')
                    ++replaced;
            },
            logError, [&](const std::string& line) {
                // Only a statistics line with a nonzero count of regular files sets it.
                if (const std::uint64_t count = regularFilesOf(line))
                    regular = count;
            });
        // A failed dry run ends the set with its error, and no real run follows.
        if (status != 0) {
            ended(status);
            return;
        }
        if (items == 0)
            return;  // up to date
        // The files at the destination before the run are the source files, less those still to be
        // created, plus those only the destination has. For example, 1000 regular files, 10 to
        // create and 5 to delete give 995.
        const std::uint64_t files = regular - std::min(regular, created) + deleted;
        const std::uint64_t wouldGo = replaced + deleted;
        // The run is held when wouldGo reaches holdMinFiles and exceeds holdPercent of files. With
        // 995 files, 20 percent and 250 that would go, 25000 exceeds 19900, so it is held.
        if (files > 0 && wouldGo >= context.holdMinFiles &&
            wouldGo * 100 > static_cast<std::uint64_t>(context.holdPercent) * files) {
            // New files only: nothing at the destination is touched.
            std::erase(arguments, std::string("--delete"));
            // --ignore-existing makes rsync send only files the destination lacks, so nothing
            // there is replaced, and with --delete gone nothing is deleted.
            arguments.insert(arguments.end() - 2, "--ignore-existing");
            deleteOrphans = false;
            // The held line is built before the run and logged after the run's own lines.
            const std::string held = heldLine(wouldGo, files, destination);
            runAndLog(context, rsync, arguments, source, root, keptFolder, logError, ended);
            context.log(held);
            return;
        }
    }
    // Without a hold, or when the hold test passes, the arguments run unchanged.
    runAndLog(context, rsync, arguments, source, root, keptFolder, logError, ended);
}


}  // namespace sorvel

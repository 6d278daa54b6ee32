/*
 * Implements the sorvel-cli commands that work on protected sets without a window, and runCli,
 * which chooses among them. runCli answers --help and --version first, then works out the data
 * folder and hands the remaining arguments to one command runner. mirror builds a one-off
 * ProtectedSet from its arguments; run and sets load the settings file through loadForCli, which
 * refuses a file that is unreadable or damaged. A run goes through a PassContext over a CliHost,
 * which prints and counts each log line. printSummary and exitStatus read those counts and flags
 * once the run is done.
 */
#include "cli/Cli.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliHost.h"
#include "cli/CliSupport.h"
#include "cli/HelpTexts.h"
#include "cli/SetCommands.h"
#include "cli/VersionCommands.h"
#include "engine/PassContext.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "log/ActivityLog.h"
#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/Settings.h"
#include "store/SettingsFile.h"

namespace sorvel {

namespace {

}  // namespace

// Every argument problem ends here, so each one gets the same prefix and ExitUsage.
int usageError(std::ostream& err, const std::string& message) {
    err << "sorvel-cli: " << message << " (see sorvel-cli --help)\n";
    return ExitUsage;
}

namespace {

// Holds what one mirror is told to do: the set is built here and never saved, and the other fields
// steer the run and its output.
struct MirrorArguments {
    ProtectedSet set;
    bool fileDetail = false;
    bool quiet = false;
    bool sync = true;
    bool preview = false;
    bool releaseHold = false;
    int keepVersionsDays = 0;
    std::vector<std::string> exclusions;  // as given
};

// An exclusion as the engine matches it: a full path ending in '/', a
// relative one taken below SOURCE.
std::string exclusionPath(const std::string& source, std::string folder) {
    // The folder must not be empty; parseMirror refuses an empty --exclude value before this is
    // reached. For example, "cache" is joined to the source, then a trailing '/' is added.
    if (folder[0] != '/')
        folder = joinPath(source, folder);
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// True when folder names a folder below source, as written.
bool namesSubfolder(const std::string& source, const std::string& folder) {
    // The prefix always ends in '/', so with source /a a folder /ab/ does not match.
    std::string prefix = source;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    EntryInfo info;
    // The folder must be longer than the prefix, so the source itself does not count. Its trailing
    // '/' is dropped before the lookup, which must find a folder: source /a/ with /a/b/ looks up
    // /a/b.
    return folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
           lookupEntry(folder.substr(0, folder.size() - 1), info).ok() &&
           info.kind == EntryKind::Folder;
}

// Fills the set from the arguments after "mirror"; gives an error message, or
// "" when the arguments are good.
std::string parseMirror(const std::vector<std::string_view>& args, MirrorArguments& parsed) {
    ProtectedSet& set = parsed.set;
    // Subfolders stay on unless --no-subfolders is given; the set's name is fixed, and assign's
    // result is not needed for it.
    set.includeSubfolders = 1;
    (void)set.name.assign("mirror");
    std::vector<std::string_view> folders;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Arguments that don't start with '-', empty ones, a lone '-' and everything after "--"
        // are folders, kept in order: the first is the source, the rest are destinations.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            folders.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--no-subfolders") {
            set.includeSubfolders = 0;
        } else if (arg == "--delete-orphans") {
            set.deleteOrphans = 1;
        } else if (arg == "--file-detail") {
            parsed.fileDetail = true;
        } else if (arg == "--quiet") {
            parsed.quiet = true;
        } else if (arg == "--no-sync") {
            parsed.sync = false;
        } else if (arg == "--dry-run") {
            parsed.preview = true;
        } else if (arg == "--release-hold") {
            parsed.releaseHold = true;
        } else if (arg == "--keep-versions") {
            // The value is the next argument; ++i steps past it so the loop won't read it as an
            // option. A missing or out-of-range value gives the error.
            const auto days = ++i == args.size()
                                  ? std::nullopt
                                  : parseConfigNumber(args[i], 0, MaxKeepVersionsDays);
            if (!days)
                return "--keep-versions needs DAYS, a whole number from 0 to 36500";
            parsed.keepVersionsDays = static_cast<int>(*days);
        } else if (arg == "--exclude") {
            if (++i == args.size() || args[i].empty())
                return "--exclude needs a FOLDER";
            // The limit is checked before adding, so the list never grows past MaxExclusions.
            if (parsed.exclusions.size() >= static_cast<std::size_t>(MaxExclusions))
                return "at most 32 --exclude folders";
            parsed.exclusions.emplace_back(args[i]);
        } else {
            return "unknown option: " + std::string(arg);
        }
    }
    if (folders.size() < 2)
        return "mirror needs a SOURCE and at least one DESTINATION";
    // The first folder is the source, so there is one destination fewer than folders.
    if (folders.size() - 1 > static_cast<std::size_t>(MaxDestinations)) {
        return "at most 32 destinations";
    }
    // A false from assign is reported as a name that is too long.
    if (!set.sourceFolder.assign(folders[0])) {
        return "folder name too long: " + std::string(folders[0]);
    }
    for (std::size_t i = 1; i < folders.size(); ++i) {
        if (folders[i].empty())
            return "an empty DESTINATION";
        if (!set.addDestination(folders[i])) {
            return "folder name too long: " + std::string(folders[i]);
        }
    }
    // An empty SOURCE is reported only after every destination has passed its checks.
    if (set.sourceFolder.empty())
        return "an empty SOURCE";
    // Exclusions are resolved only now, because a relative one needs the stored source.
    for (const std::string& given : parsed.exclusions) {
        const std::string folder = exclusionPath(set.sourceFolder.str(), given);
        if (!set.addExclusion(folder))
            return "folder name too long: " + folder;
    }
    // An empty string means the arguments are good; runMirror tests it with empty().
    return std::string();
}

// plural(1, "file", "files") gives "1 file"; 0 gives "0 files".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One line that says what a mirror did, for those who asked for no detail.
void printSummary(std::ostream& err, const CliHost& host, double seconds) {
    const CliHost::Counts& c = host.counts();
    char time[32];
    // Two decimals: 1.234 seconds prints as 1.23.
    std::snprintf(time, sizeof time, "%.2f", seconds);
    err << "sorvel-cli: " << plural(c.foldersCreated, "folder", "folders") << " created, "
        << plural(c.filesCopied, "file", "files") << " copied, " << c.filesUpdated
        << " updated, " << c.filesDeleted + c.foldersDeleted << " deleted, " << c.kept
        << " kept, " << plural(c.errors, "error", "errors") << "; "
        << plural(c.bytes, "byte", "bytes")
        << " in " << time << " s\n";
}

// 1 for an error line, 3 for a hold and nothing worse, 0 otherwise.
int exitStatus(const CliHost& host) {
    // An ordinary error outranks a hold, so a run with both exits 1.
    if (host.errorLogged())
        return ExitErrorLogged;
    return host.heldLogged() ? ExitHeld : ExitClean;
}

int runMirror(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
              const std::string& dataFolder) {
    MirrorArguments parsed;
    std::string problem = parseMirror(args, parsed);
    if (!problem.empty())
        return usageError(err, problem);
    // An exclusion that names no existing subfolder only produces a warning; the mirror still runs
    // with it.
    for (int e = 0; e < parsed.set.exclusionCount; ++e) {
        const std::string folder = parsed.set.exclusions[static_cast<std::size_t>(e)].str();
        if (!namesSubfolder(parsed.set.sourceFolder.str(), folder)) {
            err << "sorvel-cli: warning: --exclude " << folder << " names no subfolder of "
                << parsed.set.sourceFolder.view() << "\n";
        }
    }
    Settings settings;
    // The settings stay at their defaults apart from file detail; the settings file is not read
    // for a mirror.
    settings.logFileDetail = parsed.fileDetail ? 1 : 0;
    CliHost host(out);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    context.syncDestinations = parsed.sync;
    context.preview = parsed.preview;
    context.runStart = std::time(nullptr);
    // The config file's values go in first, so the mirror's own choices below override them.
    const Config config = loadConfigForCli(dataFolder, err);
    applyConfig(context, config);
    // A mirror keeps versions only when told to.
    context.keepVersionsDays = parsed.keepVersionsDays;
    // According to the mirror's help text, 0 puts no cap on the size of kept versions.
    context.keepVersionsMaxMiB = 0;
    if (parsed.releaseHold)
        context.holdPercent = 0;
    // The clock starts after setup, so the summary's time covers the preview line and the run.
    const auto started = std::chrono::steady_clock::now();
    if (parsed.preview)
        context.log(PreviewLine);
    protectSet(context, parsed.set);
    if (!parsed.quiet) {
        printSummary(err, host, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                              started).count());
    }
    // The exit status comes from the lines the host saw logged, not from protectSet.
    return exitStatus(host);
}

const char* yesNo(std::int32_t flag) {
    return flag != 0 ? "yes" : "no";
}

const char* unitName(std::int32_t unit) {
    switch (unit) {
        case Seconds:
            return "seconds";
        case Minutes:
            return "minutes";
        case Hours:
            return "hours";
        default:
            // A stored unit of unknown value still prints, marked as such.
            return "seconds (unknown unit)";
    }
}

}  // namespace

void printSet(std::ostream& out, int index, const ProtectedSet& set) {
    // Written as the log writes them, so that a name holding a line break
    // stays on its own line.
    out << "Set " << index + 1 << ": " << escapeLogText(set.name.view()) << "\n"
        << "  Source: " << escapeLogText(set.sourceFolder.view()) << "\n"
        << "  Include subfolders: " << yesNo(set.includeSubfolders) << "\n"
        << "  Delete orphaned files: " << yesNo(set.deleteOrphans) << "\n";
    // Only the first destinationCount entries are in use, and the same holds for exclusions below.
    for (int d = 0; d < set.destinationCount; ++d) {
        out << "  Destination: "
            << escapeLogText(set.destinations[static_cast<std::size_t>(d)].view()) << "\n";
    }
    for (int e = 0; e < set.exclusionCount; ++e) {
        out << "  Excluded: " << escapeLogText(set.exclusions[static_cast<std::size_t>(e)].view())
            << "\n";
    }
}

void printSettings(std::ostream& out, const std::string& path, const Settings& s,
                   const SetTable& table) {
    out << "Settings file: " << path << "\n"
        << "Sorvel enabled: " << yesNo(s.enabled) << "\n"
        << "Protect every: " << s.intervalValue.get() << " " << unitName(s.intervalUnit);
    if (s.intervalUnit.get() != Seconds)
        out << " (" << s.intervalSeconds() << " seconds)";
    // The background image is stored counting from 0 and shown counting from 1, matching the
    // option command's range of 1 to 21.
    out << "\n"
        << "Log keep on disk: " << yesNo(s.logKeepOnDisk) << "\n"
        << "Log file detail: " << yesNo(s.logFileDetail) << "\n"
        << "Log most recent first: " << yesNo(s.logMostRecentFirst) << "\n"
        << "Log max entries: " << s.logMaxEntries.get() << "\n"
        << "Tray icon: " << yesNo(s.trayIcon) << "\n"
        << "Automatically start for this user: " << yesNo(s.autoStartUser) << "\n"
        << "Automatically start for all users: " << yesNo(s.autoStartAllUsers) << "\n"
        << "Black fields: " << yesNo(s.blackFields) << "\n"
        << "Background image: " << s.backgroundImage.get() + 1 << "\n"
        << "Protected sets: " << table.setCount() << "\n";
    for (int i = 0; i < table.setCount(); ++i) {
        out << "\n";
        printSet(out, i, table.at(i));
    }
}

bool loadForCli(SettingsFile& file, std::ostream& err, SettingsFile::LoadResult* result) {
    // result is filled even when loading fails, so a caller can still tell NoFile apart.
    const SettingsFile::LoadResult loaded = file.loadSettings();
    if (result != nullptr)
        *result = loaded;
    if (loaded == SettingsFile::LoadResult::Unreadable) {
        err << "sorvel-cli: cannot read the settings file " << file.pathOf(CurrentSettingsName)
            << "\n";
        return false;
    }
    // What was read is only part of the file: nothing is run or changed on
    // it, and the file is never written over.
    if (file.damaged()) {
        err << "sorvel-cli: The settings file is damaged; nothing was changed: "
            << file.pathOf(CurrentSettingsName) << "\n";
        return false;
    }
    return true;
}

namespace {

int findSetIndex(const SetTable& table, const std::string& name) {
    // Names must match exactly; the first match wins, and -1 means there is none.
    for (int s = 0; s < table.setCount(); ++s) {
        if (table.at(s).name.str() == name)
            return s;
    }
    return -1;
}

int runRun(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
           const std::string& programFolder) {
    bool wait = true;
    bool preview = false;
    bool quiet = false;
    std::string releaseHold;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-wait") {
            wait = false;
        } else if (args[i] == "--quiet") {
            quiet = true;
        } else if (args[i] == "--dry-run") {
            preview = true;
        } else if (args[i] == "--release-hold") {
            // --release-hold is the only option of run that takes a value.
            if (++i == args.size() || args[i].empty())
                return usageError(err, "--release-hold needs a SET");
            releaseHold = std::string(args[i]);
        } else {
            return usageError(err, "unknown option for run: " + std::string(args[i]));
        }
    }
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    if (!loadForCli(file, err))
        return ExitUsage;
    // Having no sets is not an error, so the status is 0.
    if (table.setCount() == 0) {
        err << "No protected sets defined - nothing to protect. Define one with \"sorvel-cli set "
               "add\" or in the window program.\n";
        return ExitClean;
    }
    ActivityLog log(settings);
    // The log file keeps the lines of earlier runs, as the window's list does.
    if (settings.logKeepOnDisk.on() && !preview)
        (void)readLogFile(logFilePath(programFolder), log);
    // Given the log, the host adds new lines after those read from the file.
    CliHost host(out, &log);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    context.waitForOtherRuns = wait;
    // releaseHoldFor and preview are set after the config is applied, so the command line decides
    // them.
    applyConfig(context, loadConfigForCli(programFolder, err));
    context.releaseHoldFor = releaseHold;
    context.preview = preview;
    // An unknown set name is refused before anything is logged or run.
    if (!releaseHold.empty() && findSetIndex(table, releaseHold) < 0) {
        err << "sorvel-cli: no protected set is named " << escapeLogText(releaseHold) << "\n";
        return ExitUsage;
    }
    if (preview)
        context.log(PreviewLine);
    const auto started = std::chrono::steady_clock::now();
    // A false from runProtection gives status 3 at once, with no summary line.
    if (!runProtection(context, table, programFolder))
        return ExitHeld;
    if (!quiet) {
        printSummary(err, host, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                              started).count());
    }
    return exitStatus(host);
}

int runSets(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
            const std::string& programFolder) {
    // The only argument accepted is a single --names.
    const bool namesOnly = args.size() == 1 && args.front() == "--names";
    if (!args.empty() && !namesOnly)
        return usageError(err, "sets takes no arguments but --names");
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    // loadForCli overwrites this value; NoFile is only its starting value.
    SettingsFile::LoadResult loaded = SettingsFile::LoadResult::NoFile;
    if (!loadForCli(file, err, &loaded))
        return ExitUsage;
    // A missing file still gets a listing, showing the defaults and a note that says so.
    const bool noFile = loaded == SettingsFile::LoadResult::NoFile;
    if (namesOnly) {
        for (int i = 0; i < table.setCount(); ++i)
            out << escapeLogText(table.at(i).name.view()) << "\n";
        return ExitClean;
    }
    out << "Settings folder: " << programFolder << "\n";
    std::string path = file.pathOf(CurrentSettingsName);
    if (noFile)
        path += " (not there yet: these are the defaults)";
    printSettings(out, path, settings, table);
    return ExitClean;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& programFolder) {
    std::vector<std::string_view> args;
    // argv[0] is skipped; only the arguments are kept.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (args.empty())
        return usageError(err, "a command is needed");
    // --help and --version answer on every command, before anything is done.
    for (std::string_view arg : args) {
        // The scan stops at "--", so a folder named --help after it stays a folder.
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            // The first argument picks the help text: "mirror --help" shows the mirror help, while
            // an unknown first word shows the overview.
            const char* help = commandHelp(args.front());
            out << (help != nullptr ? help : OverviewHelp);
            return ExitClean;
        }
        if (arg == "--version") {
            out << "sorvel-cli " << SORVEL_VERSION << "\n";
            return ExitClean;
        }
    }
    std::string_view command = args.front();
    args.erase(args.begin());
    if (command == "help") {
        // "help" with no topic gives the overview; an unknown topic is a usage error.
        const char* help = args.empty() ? OverviewHelp : commandHelp(args.front());
        if (help == nullptr)
            return usageError(err, "unknown command: " + std::string(args.front()));
        out << help;
        return ExitClean;
    }
    // The settings live beside the programs, or per user for an installed
    // copy; commands that only read make no folder for them.
    const bool reads = command == "sets" || command == "status" || command == "versions";
    // Read-only commands pass false, so running them creates no folder.
    const std::string data = dataFolder(programFolder, !reads);
    if (command == "mirror")
        return runMirror(args, out, err, data);
    if (command == "status")
        return runStatus(args, out, err, data);
    if (command == "sets")
        return runSets(args, out, err, data);
    if (command == "run")
        return runRun(args, out, err, data);
    if (command == "set")
        return runSet(args, out, err, data);
    if (command == "option")
        return runOption(args, out, err, data);
    if (command == "versions")
        return runVersions(args, out, err, data);
    if (command == "restore")
        return runRestore(args, out, err, data);
    // Anything left over here, after the commands above, is an unknown command.
    return usageError(err, "unknown command: " + std::string(command));
}

}  // namespace sorvel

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

constexpr const char* Usage =
    "Usage: sorvel-cli mirror [--no-subfolders] [--delete-orphans] [--file-detail]\n"
    "                         [--quiet] [--no-sync] [--exclude FOLDER]...\n"
    "                         [--keep-versions DAYS] [--dry-run] [--release-hold]\n"
    "                         SOURCE DESTINATION...\n"
    "       sorvel-cli run [--no-wait] [--dry-run] [--release-hold SET]\n"
    "       sorvel-cli sets\n"
    "       sorvel-cli status\n"
    "       sorvel-cli versions [SET] [--run STAMP]\n"
    "       sorvel-cli restore SET --run STAMP [PATH...] [--to FOLDER]\n"
    "       sorvel-cli set add NAME SOURCE DESTINATION... [--exclude FOLDER]...\n"
    "                          [--no-subfolders] [--delete-orphans]\n"
    "       sorvel-cli set modify NAME SOURCE DESTINATION... [same options]\n"
    "       sorvel-cli set remove NAME\n"
    "       sorvel-cli option NAME VALUE\n"
    "\n"
    "  mirror   copies new and changed files of SOURCE into each DESTINATION, in\n"
    "           order, and prints every activity-log line as it is added.\n"
    "\n"
    "  --no-subfolders   only the files directly in SOURCE\n"
    "  --delete-orphans  also delete what no longer exists in SOURCE\n"
    "  --file-detail     log every file copied or updated\n"
    "  --quiet           no summary line on standard error at the end\n"
    "  --no-sync         do not wait for the copies to reach the disk at the end\n"
    "                    of each destination (for timing against tools that\n"
    "                    do not)\n"
    "  --exclude FOLDER  leave out a subfolder of SOURCE: relative to SOURCE, or\n"
    "                    a full path written the way SOURCE is written\n"
    "  --keep-versions DAYS  keep what is deleted or replaced for DAYS days in\n"
    "                    DESTINATION/.sorvel-versions/ (a mirror keeps nothing\n"
    "                    unless told to)\n"
    "  --dry-run         print the lines the run would log, changing nothing\n"
    "  --release-hold    carry out a change the hold would stop (see run)\n"
    "\n"
    "  run      one protection run over the sets of the settings file, as the\n"
    "           window program runs it; writes sorvel.log beside the settings\n"
    "           file when \"Keep on disk\" is on. The settings file lies beside\n"
    "           the programs, or, for an installed copy, in\n"
    "           $XDG_CONFIG_HOME/sorvel (~/.config/sorvel) of each user.\n"
    "           A run waits while another run of the same sets works;\n"
    "           --no-wait gives up at once instead (status 3). What a run\n"
    "           deletes or replaces is kept in DESTINATION/.sorvel-versions/ for\n"
    "           keep-versions-days (sorvel.conf beside the settings file).\n"
    "           --dry-run prints the lines the run would log, changing nothing.\n"
    "           A destination where a run would delete or replace more than\n"
    "           hold-percent (50) of the files, and at least hold-min-files\n"
    "           (100), is held: new files are copied, nothing is deleted or\n"
    "           replaced, a \"Held:\" line is logged and the status is 3.\n"
    "           --release-hold SET runs SET once without the hold.\n"
    "\n"
    "  status   one line per set: its last run, how it went, and what its\n"
    "           destinations keep; status 0 when every set is ok, 1 if not.\n"
    "\n"
    "  versions lists the kept versions at the destinations of every set, or\n"
    "           of SET, run by run; with --run STAMP, the files of that run.\n"
    "\n"
    "  restore  copies the files kept by run STAMP (all, or the PATHs given,\n"
    "           relative to the source) back into the set's source, or into\n"
    "           FOLDER, with their times and permissions; a file that exists\n"
    "           is never overwritten. The kept versions stay.\n"
    "\n"
    "  sets     prints where the settings file is, the options and the\n"
    "           protected sets (converting an older layout, as the window\n"
    "           program does).\n"
    "\n"
    "  set      adds, changes or removes a protected set in the settings file,\n"
    "           with the window's checks, and prints the set. Folders are\n"
    "           stored ending in '/'; a relative one is taken from the current\n"
    "           folder.\n"
    "\n"
    "  option   changes one option in the settings file and prints them all:\n"
    "           enabled, tray-icon, black-fields, keep-on-disk, file-detail,\n"
    "           most-recent-first (yes or no); interval (1 or more);\n"
    "           interval-unit (seconds, minutes or hours); max-entries (1 or\n"
    "           more); background-image (1 to 21); and in sorvel.conf:\n"
    "           keep-versions-days (0 keeps nothing), keep-versions-max-mib (per\n"
    "           destination, 0 for no cap), hold-percent (0 to 100, 0: never\n"
    "           hold), hold-min-files, notify (yes or no).\n"
    "\n"
    "  --help, -h and --version work with every command.\n"
    "\n"
    "Exit status: 0 when no error was logged, 1 when one was, 2 for bad usage\n"
    "or settings that cannot be read or are damaged, 3 when run --no-wait found\n"
    "another run working or a destination was held (and nothing else failed).\n";

}  // namespace

int usageError(std::ostream& err, const std::string& message) {
    err << "sorvel-cli: " << message << " (see sorvel-cli --help)\n";
    return ExitUsage;
}

namespace {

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
    if (folder[0] != '/')
        folder = joinPath(source, folder);
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// True when folder names a folder below source, as written.
bool namesSubfolder(const std::string& source, const std::string& folder) {
    std::string prefix = source;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    EntryInfo info;
    return folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
           lookupEntry(folder.substr(0, folder.size() - 1), info).ok() &&
           info.kind == EntryKind::Folder;
}

// Fills the set from the arguments after "mirror"; gives an error message, or
// "" when the arguments are good.
std::string parseMirror(const std::vector<std::string_view>& args, MirrorArguments& parsed) {
    ProtectedSet& set = parsed.set;
    set.includeSubfolders = 1;
    (void)set.name.assign("mirror");
    std::vector<std::string_view> folders;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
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
            const auto days = ++i == args.size()
                                  ? std::nullopt
                                  : parseConfigNumber(args[i], 0, MaxKeepVersionsDays);
            if (!days)
                return "--keep-versions needs DAYS, a whole number from 0 to 36500";
            parsed.keepVersionsDays = static_cast<int>(*days);
        } else if (arg == "--exclude") {
            if (++i == args.size() || args[i].empty())
                return "--exclude needs a FOLDER";
            if (parsed.exclusions.size() >= static_cast<std::size_t>(MaxExclusions))
                return "at most 32 --exclude folders";
            parsed.exclusions.emplace_back(args[i]);
        } else {
            return "unknown option: " + std::string(arg);
        }
    }
    if (folders.size() < 2)
        return "mirror needs a SOURCE and at least one DESTINATION";
    if (folders.size() - 1 > static_cast<std::size_t>(MaxDestinations)) {
        return "at most 32 destinations";
    }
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
    if (set.sourceFolder.empty())
        return "an empty SOURCE";
    for (const std::string& given : parsed.exclusions) {
        const std::string folder = exclusionPath(set.sourceFolder.str(), given);
        if (!set.addExclusion(folder))
            return "folder name too long: " + folder;
    }
    return std::string();
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One line that says what a mirror did, for those who asked for no detail.
void printSummary(std::ostream& err, const CliHost& host, double seconds) {
    const CliHost::Counts& c = host.counts();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    err << "sorvel-cli: " << plural(c.foldersCreated, "folder", "folders") << " created, "
        << plural(c.filesCopied, "file", "files") << " copied, " << c.filesUpdated
        << " updated, " << c.filesDeleted + c.foldersDeleted << " deleted, "
        << plural(c.errors, "error", "errors") << "; " << plural(c.bytes, "byte", "bytes")
        << " in " << time << " s\n";
}

// 1 for an error line, 3 for a hold and nothing worse, 0 otherwise.
int exitStatus(const CliHost& host) {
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
    for (int e = 0; e < parsed.set.exclusionCount; ++e) {
        const std::string folder = parsed.set.exclusions[static_cast<std::size_t>(e)].str();
        if (!namesSubfolder(parsed.set.sourceFolder.str(), folder)) {
            err << "sorvel-cli: warning: --exclude " << folder << " names no subfolder of "
                << parsed.set.sourceFolder.view() << "\n";
        }
    }
    Settings settings;
    settings.logFileDetail = parsed.fileDetail ? 1 : 0;
    CliHost host(out);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    context.syncDestinations = parsed.sync;
    context.keepVersionsDays = parsed.keepVersionsDays;
    context.preview = parsed.preview;
    context.runStart = std::time(nullptr);
    const Config config = loadConfigForCli(dataFolder, err);
    context.holdPercent = parsed.releaseHold ? 0 : config.holdPercent;
    context.holdMinFiles = static_cast<std::uint64_t>(config.holdMinFiles);
    context.mountPoints = config.mountPoints;
    const auto started = std::chrono::steady_clock::now();
    if (parsed.preview)
        context.log(PreviewLine);
    protectSet(context, parsed.set);
    if (!parsed.quiet) {
        printSummary(err, host, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                              started).count());
    }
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
    std::string releaseHold;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-wait") {
            wait = false;
        } else if (args[i] == "--dry-run") {
            preview = true;
        } else if (args[i] == "--release-hold") {
            if (++i == args.size() || args[i].empty())
                return usageError(err, "--release-hold needs a SET");
            releaseHold = std::string(args[i]);
        } else {
            return usageError(err,
                              "run takes no arguments but --no-wait, --dry-run and --release-hold SET");
        }
    }
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    if (!loadForCli(file, err))
        return ExitUsage;
    if (table.setCount() == 0) {
        err << "No protected sets defined - nothing to protect. Define one with \"sorvel-cli set "
               "add\" or in the window program.\n";
        return ExitClean;
    }
    ActivityLog log(settings);
    CliHost host(out, &log);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    context.waitForOtherRuns = wait;
    const Config config = loadConfigForCli(programFolder, err);
    context.keepVersionsDays = config.keepVersionsDays;
    context.keepVersionsMaxMiB = config.keepVersionsMaxMiB;
    context.holdPercent = config.holdPercent;
    context.holdMinFiles = static_cast<std::uint64_t>(config.holdMinFiles);
    context.mountPoints = config.mountPoints;
    context.releaseHoldFor = releaseHold;
    context.preview = preview;
    if (!releaseHold.empty() && findSetIndex(table, releaseHold) < 0) {
        err << "sorvel-cli: no protected set is named " << escapeLogText(releaseHold) << "\n";
        return ExitUsage;
    }
    if (preview)
        context.log(PreviewLine);
    if (!runProtection(context, table, programFolder))
        return ExitHeld;
    return exitStatus(host);
}

int runSets(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
            const std::string& programFolder) {
    if (!args.empty())
        return usageError(err, "sets takes no arguments");
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    SettingsFile::LoadResult loaded = SettingsFile::LoadResult::NoFile;
    if (!loadForCli(file, err, &loaded))
        return ExitUsage;
    const bool noFile = loaded == SettingsFile::LoadResult::NoFile;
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
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (args.empty())
        return usageError(err, "a command is needed");
    // --help and --version answer on every command, before anything is done.
    for (std::string_view arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            out << Usage;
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
        out << Usage;
        return ExitClean;
    }
    // The settings live beside the programs, or per user for an installed copy.
    const std::string data = dataFolder(programFolder);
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
    return usageError(err, "unknown command: " + std::string(command));
}

}  // namespace sorvel

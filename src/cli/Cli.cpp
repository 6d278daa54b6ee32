#include "cli/Cli.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/CliHost.h"
#include "cli/CliSupport.h"
#include "cli/SetCommands.h"
#include "engine/PassContext.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "log/ActivityLog.h"
#include "store/ProtectedSet.h"
#include "store/SetTable.h"
#include "store/Settings.h"
#include "store/SettingsFile.h"

namespace sorvel {

namespace {

constexpr const char* Usage =
    "Usage: sorvel-cli mirror [--no-subfolders] [--delete-orphans] [--file-detail]\n"
    "                         [--exclude FOLDER]... SOURCE DESTINATION...\n"
    "       sorvel-cli run\n"
    "       sorvel-cli sets\n"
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
    "  --exclude FOLDER  leave out a subfolder of SOURCE, written the way SOURCE\n"
    "                    is written and ending in '/' (one is added if missing)\n"
    "\n"
    "  run      one protection run over the sets of the settings file beside\n"
    "           the program, as the window program runs it; writes sorvel.log\n"
    "           there when \"Keep on disk\" is on.\n"
    "\n"
    "  sets     prints the options and the protected sets of the settings file\n"
    "           beside the program (converting an older layout, as the window\n"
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
    "           more); background-image (1 to 21).\n"
    "\n"
    "Exit status: 0 when no error was logged, 1 when one was, 2 for bad usage\n"
    "or settings that cannot be read.\n";

}  // namespace

int usageError(std::ostream& err, const std::string& message) {
    err << "sorvel-cli: " << message << "\n\n" << Usage;
    return ExitUsage;
}

namespace {

struct MirrorArguments {
    ProtectedSet set;
    bool fileDetail = false;
};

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
        } else if (arg == "--exclude") {
            if (++i == args.size())
                return "--exclude needs a FOLDER";
            std::string folder(args[i]);
            if (folder.empty())
                return "--exclude needs a FOLDER";
            if (folder.back() != '/')
                folder.push_back('/');
            if (set.exclusionCount >= MaxExclusions)
                return "at most 32 --exclude folders";
            if (!set.addExclusion(folder))
                return "folder name too long: " + folder;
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
    return std::string();
}

int runMirror(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
    MirrorArguments parsed;
    std::string problem = parseMirror(args, parsed);
    if (!problem.empty())
        return usageError(err, problem);
    Settings settings;
    settings.logFileDetail = parsed.fileDetail ? 1 : 0;
    CliHost host(out);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    protectSet(context, parsed.set);
    return host.errorLogged() ? ExitErrorLogged : ExitClean;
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
    out << "Set " << index + 1 << ": " << set.name.view() << "\n"
        << "  Source: " << set.sourceFolder.view() << "\n"
        << "  Include subfolders: " << yesNo(set.includeSubfolders) << "\n"
        << "  Delete orphaned files: " << yesNo(set.deleteOrphans) << "\n";
    for (int d = 0; d < set.destinationCount; ++d)
        out << "  Destination: " << set.destinations[static_cast<std::size_t>(d)].view() << "\n";
    for (int e = 0; e < set.exclusionCount; ++e)
        out << "  Excluded: " << set.exclusions[static_cast<std::size_t>(e)].view() << "\n";
}

void printSettings(std::ostream& out, const std::string& path, const Settings& s,
                   const SetTable& table) {
    out << "Settings file: " << path << "\n"
        << "Sorvel enabled: " << yesNo(s.enabled) << "\n"
        << "Protect every: " << s.intervalValue.get() << " " << unitName(s.intervalUnit) << " ("
        << s.intervalSeconds() << " seconds)\n"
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

bool loadForCli(SettingsFile& file, std::ostream& err) {
    if (file.loadSettings() != SettingsFile::LoadResult::Unreadable)
        return true;
    err << "sorvel-cli: cannot read the settings file " << file.pathOf(CurrentSettingsName) << "\n";
    return false;
}

namespace {

int runRun(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
           const std::string& programFolder) {
    if (!args.empty())
        return usageError(err, "run takes no arguments");
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    if (!loadForCli(file, err))
        return ExitUsage;
    ActivityLog log(settings);
    CliHost host(out, &log);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    runProtection(context, table, programFolder);
    return host.errorLogged() ? ExitErrorLogged : ExitClean;
}

int runSets(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
            const std::string& programFolder) {
    if (!args.empty())
        return usageError(err, "sets takes no arguments");
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, programFolder, nullptr);
    if (!loadForCli(file, err))
        return ExitUsage;
    printSettings(out, file.pathOf(CurrentSettingsName), settings, table);
    return ExitClean;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const std::string& programFolder) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (args.empty()) {
        err << Usage;
        return ExitUsage;
    }
    std::string_view command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        out << Usage;
        return ExitClean;
    }
    if (command == "mirror")
        return runMirror(args, out, err);
    if (command == "sets")
        return runSets(args, out, err, programFolder);
    if (command == "run")
        return runRun(args, out, err, programFolder);
    if (command == "set")
        return runSet(args, out, err, programFolder);
    if (command == "option")
        return runOption(args, out, err, programFolder);
    return usageError(err, "unknown command: " + std::string(command));
}

}  // namespace sorvel

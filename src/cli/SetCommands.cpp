/*
 * Carries out the "set" and "option" commands of the command-line tool. runSet takes the settings
 * lock, loads the settings and the set table, and then either removes a set or hands over to
 * addOrModify. addOrModify runs parseSet and then buildSet, checks the new set against the table
 * and the disk, stores it and saves through saveAndPrint. After the lock is released, runSet
 * records the set's mount points. runOption first offers the name to runConfigOption for the
 * config-file keys; otherwise it changes one field of Settings under the same lock, saves and
 * prints the settings.
 */
#include "cli/SetCommands.h"
#include "cli/VersionCommands.h"
#include "engine/MountPoints.h"
#include "remote/RemoteDestination.h"
#include "store/ConfigFile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "cli/CliSupport.h"
#include "engine/FolderGuard.h"
#include "platform/FileSystem.h"
#include "platform/RunLock.h"
#include "store/SetRules.h"

namespace sorvel {

namespace {

// A refusal of the window's kind: its message alone, status 2.
int refuse(std::ostream& err, const std::string& message) {
    err << "sorvel-cli: " << message << "\n";
    return ExitUsage;
}

// getcwd with a null buffer and size 0 allocates the text, so the unique_ptr frees it with
// std::free; when getcwd fails the folder is taken to be "/".
std::string currentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

// A folder as the set will hold it: absolute and ending with '/'. Gives the
// message when it does not fit.
std::string storedFolder(std::string_view given, std::string& folder) {
    // A relative name is joined to the working folder, so "backup" given in /home/u becomes
    // "/home/u/backup" before asStoredFolder reshapes it in place.
    folder = std::string(given);
    if (folder.empty())
        return "an empty folder name";
    // host:/path names a folder on another machine, as it stands.
    if (folder[0] != '/' && !isRemoteDestination(folder))
        folder = currentFolder() + "/" + folder;
    // Only a false result from asStoredFolder is reported, and always as a path that is too long.
    if (!asStoredFolder(folder))
        return folder + ": this folder's path is too long for a protected set";
    // An empty message means the folder fits; callers test problem.empty().
    return std::string();
}

// The command line once parsed: subfolders are included, orphans are kept and missing folders are
// refused unless an option says otherwise.
struct SetArguments {
    std::string name;
    std::string source;
    std::vector<std::string> destinations;
    std::vector<std::string> exclusions;
    bool includeSubfolders = true;
    bool deleteOrphans = false;
    bool allowMissing = false;
};

// NAME SOURCE DESTINATION... with the options anywhere; "" when good.
std::string parseSet(const std::vector<std::string_view>& args, SetArguments& parsed) {
    // Positional words in the order given; options may come before, between or after them.
    std::vector<std::string_view> words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A word is anything after "--", an empty argument, a lone "-", or any argument not
        // starting with '-'. For example, "docs --exclude tmp /src /dst" gives the words docs,
        // /src and /dst.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--no-subfolders") {
            parsed.includeSubfolders = false;
        } else if (arg == "--delete-orphans") {
            parsed.deleteOrphans = true;
        } else if (arg == "--allow-missing") {
            parsed.allowMissing = true;
        } else if (arg == "--exclude") {
            // --exclude takes the next argument as its folder even when that argument starts with
            // '-'.
            if (++i == args.size())
                return "--exclude needs a FOLDER";
            parsed.exclusions.emplace_back(args[i]);
        } else {
            return "unknown option: " + std::string(arg);
        }
    }
    // Only NAME and SOURCE are required here; a set with no destination gets past parsing.
    if (words.size() < 2)
        return "set needs a NAME and a SOURCE";
    parsed.name = std::string(words[0]);
    parsed.source = std::string(words[1]);
    // Every word after the second is a destination.
    for (std::size_t i = 2; i < words.size(); ++i)
        parsed.destinations.emplace_back(words[i]);
    return std::string();
}

// Builds the set, in the order the window tells the user of problems.
std::string buildSet(const SetArguments& parsed, ProtectedSet& set) {
    // The count limits are checked before the name and the folders, so too many destinations is
    // reported even when the name is also bad.
    if (parsed.destinations.size() > static_cast<std::size_t>(MaxDestinations))
        return SetMessages::DestinationLimit;
    if (parsed.exclusions.size() > static_cast<std::size_t>(MaxExclusions))
        return SetMessages::ExclusionLimit;
    if (!set.name.assign(parsed.name))
        return "the name is longer than 255 bytes";
    // Reused for every folder; storedFolder overwrites it on each call.
    std::string folder;
    // An empty SOURCE word is skipped, which leaves sourceFolder as the default-constructed
    // ProtectedSet holds it.
    if (!parsed.source.empty()) {
        if (std::string problem = storedFolder(parsed.source, folder); !problem.empty())
            return problem;
        (void)set.sourceFolder.assign(folder);
    }
    for (const std::string& destination : parsed.destinations) {
        if (std::string problem = storedFolder(destination, folder); !problem.empty())
            return problem;
        (void)set.addDestination(folder);
    }
    for (const std::string& exclusion : parsed.exclusions) {
        if (std::string problem = storedFolder(exclusion, folder); !problem.empty())
            return problem;
        (void)set.addExclusion(folder);
    }
    // Stored as 1 or 0 in the set's integer fields.
    set.includeSubfolders = parsed.includeSubfolders ? 1 : 0;
    set.deleteOrphans = parsed.deleteOrphans ? 1 : 0;
    return std::string();
}

int saveAndPrint(SettingsFile& file, std::ostream& out, std::ostream& err, const SetTable& table,
                 int index) {
    // The whole table and settings are written at once; a failure names the current settings file
    // and returns ExitUsage.
    if (!file.saveSettings()) {
        err << "sorvel-cli: cannot write the settings file " << file.pathOf(CurrentSettingsName)
            << "\n";
        return ExitUsage;
    }
    // An index of -1 prints nothing; remove and option pass -1.
    if (index >= 0)
        printSet(out, index, table.at(index));
    return ExitClean;
}

// What of a set's folders is not there: a source that does not exist, a
// destination whose parent folder does not exist.
std::vector<std::string> missingFolders(const ProtectedSet& set) {
    // Each problem is one message; an empty result means every local folder was found.
    std::vector<std::string> problems;
    // A path counts as a folder when Folder::open on it succeeds.
    auto isFolder = [](const std::string& path) {
        Folder folder;
        return Folder::open(path, folder).ok();
    };
    if (!isFolder(set.sourceFolder.str()))
        problems.push_back("the source folder does not exist: " + set.sourceFolder.str());
    // The loop is bounded by both destinationCount and MaxDestinations, so a stored count larger
    // than the array never indexes past it.
    for (int d = 0; d < set.destinationCount && d < MaxDestinations; ++d) {
        std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
        if (isRemoteDestination(destination))
            continue;  // checked by the run, with ssh
        // Trailing slashes are stripped so that folderOfPath is given the destination itself, but
        // a lone "/" is kept.
        while (destination.size() > 1 && destination.back() == '/')
            destination.pop_back();
        const std::string parent = folderOfPath(destination);
        // An empty parent is looked up as the root folder.
        if (!isFolder(parent.empty() ? "/" : parent))
            problems.push_back("the parent folder of a destination does not exist: " + destination);
    }
    return problems;
}

int addOrModify(bool adding, const std::vector<std::string_view>& args, std::ostream& out,
                std::ostream& err, SettingsFile& file, SetTable& table, ProtectedSet& stored) {
    // The set limit applies only to add, and is checked before any argument is parsed.
    if (adding && table.setCount() >= MaxSets)
        return refuse(err, SetMessages::SetLimit);
    SetArguments parsed;
    if (std::string problem = parseSet(args, parsed); !problem.empty())
        return usageError(err, problem);
    // -1 for add. For modify it is the index of the edited set and is passed to checkSet and
    // storeSet.
    int editIndex = -1;
    if (!adding) {
        editIndex = findSetByName(table, parsed.name);
        if (editIndex < 0)
            return refuse(err, "no protected set is named " + parsed.name);
        // The set keeps its own spelling of the name.
        parsed.name = std::string(table.at(editIndex).name.view());
    }
    // Built from scratch even for modify, so options left out go back to their defaults; modify
    // without --delete-orphans clears deleteOrphans.
    ProtectedSet set;
    if (std::string problem = buildSet(parsed, set); !problem.empty())
        return refuse(err, problem);
    // The table checks run first, then the destination-inside-source check, then the disk checks.
    // The first message found ends the command.
    if (std::string problem = checkSet(table, set, editIndex); !problem.empty())
        return refuse(err, problem);
    if (std::string problem = destinationInsideSourceMessage(set); !problem.empty())
        return refuse(err, problem);
    // A set whose folders are not there can only fail later: refused, unless
    // the user says the disk is just not plugged in now.
    for (const std::string& problem : missingFolders(set)) {
        // Without --allow-missing, the first missing folder refuses the set. With it, each missing
        // folder becomes a warning and the set is stored.
        if (!parsed.allowMissing)
            return refuse(err, problem + " (--allow-missing stores the set anyway)");
        err << "sorvel-cli: warning: " << problem << "\n";
    }
    // A negative index from storeSet is reported as the set limit.
    const int index = storeSet(table, set, editIndex);
    if (index < 0)
        return refuse(err, SetMessages::SetLimit);
    // Handed back to runSet so that mount points can be recorded after the lock is released.
    stored = set;
    return saveAndPrint(file, out, err, table, index);
}

// yes/no, on/off, 1/0.
bool parseFlag(std::string_view text, std::int32_t& value) {
    if (text == "yes" || text == "on" || text == "1") {
        value = 1;
        return true;
    }
    if (text == "no" || text == "off" || text == "0") {
        value = 0;
        return true;
    }
    return false;
}

// The view is copied into a std::string so that strtoll gets a terminated string.
bool parseNumber(std::string_view text, std::int32_t low, std::int32_t high, std::int32_t& value) {
    const std::string digits(text);
    if (digits.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 10. strtoll also accepts leading blanks and a sign, so " 5" yields 5.
    const long long parsed = std::strtoll(digits.c_str(), &end, 10);
    // Refused on overflow (errno), on trailing characters ("12abc" stops at 'a'), or outside [low,
    // high]; with low 1, "0" is refused.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

}  // namespace

int runSet(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
           const std::string& dataFolder) {
    // The first argument is the action; everything after it is the action's own arguments.
    if (args.empty())
        return usageError(err, "set needs add, modify or remove");
    const std::string_view action = args.front();
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    if (action != "add" && action != "modify" && action != "remove")
        return usageError(err, "unknown set action: " + std::string(action));
    // remove takes exactly one argument, the NAME.
    if (action == "remove" && rest.size() != 1)
        return usageError(err, "set remove needs the NAME alone");
    ProtectedSet stored;
    // The lambda scopes the lock, the settings and the table, so they end before recordMountPoints
    // runs.
    const int status = [&] {
        // Load, change and save as one step against every other process.
        RunLock settingsLock(joinPath(dataFolder, SettingsLockName));
        settingsLock.lock();
        Settings settings;
        SetTable table;
        SettingsFile file(settings, table, dataFolder, nullptr);
        // A settings file that cannot be loaded stops every action with ExitUsage.
        if (!loadForCli(file, err))
            return ExitUsage;
        if (action == "remove") {
            const int index = findSetByName(table, rest.front());
            if (index < 0)
                return refuse(err, "no protected set is named " + std::string(rest.front()));
            (void)table.remove(index);
            // After a removal, saveAndPrint saves the table and prints no set.
            return saveAndPrint(file, out, err, table, -1);
        }
        return addOrModify(action == "add", rest, out, err, file, table, stored);
    }();
    // Which of its folders are mount points now: a run that finds one
    // unmounted leaves it alone.
    if (status == ExitClean && action != "remove" && !recordMountPoints(dataFolder, stored))
        err << "sorvel-cli: cannot write " << configFilePath(dataFolder) << "\n";
    return status;
}

int runOption(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
              const std::string& dataFolder) {
    // Exactly one NAME and one VALUE.
    if (args.size() != 2)
        return usageError(err, "option needs a NAME and a VALUE");
    // Keys of the config file are handled there, without the settings lock; status is set only
    // when it returns true.
    if (int status = 0; runConfigOption(args[0], args[1], out, err, dataFolder, status))
        return status;
    // Load, change and save as one step against every other process.
    RunLock settingsLock(joinPath(dataFolder, SettingsLockName));
    settingsLock.lock();
    Settings settings;
    SetTable table;
    SettingsFile file(settings, table, dataFolder, nullptr);
    if (!loadForCli(file, err))
        return ExitUsage;
    const std::string_view name = args[0];
    const std::string_view text = args[1];
    std::int32_t value = 0;
    // Each entry binds an option name to a reference into settings, so assigning flag.option
    // writes the loaded settings directly.
    struct Flag {
        const char* name;
        Option& option;
    } flags[] = {
        {"enabled", settings.enabled},
        {"tray-icon", settings.trayIcon},
        {"black-fields", settings.blackFields},
        {"keep-on-disk", settings.logKeepOnDisk},
        {"file-detail", settings.logFileDetail},
        {"most-recent-first", settings.logMostRecentFirst},
    };
    bool known = false;
    // The whole table is scanned even after a match; the names differ, so at most one entry
    // matches.
    for (Flag& flag : flags) {
        if (name != flag.name)
            continue;
        known = true;
        if (!parseFlag(text, value))
            return refuse(err, std::string(name) + " takes yes or no, not " + std::string(text));
        flag.option = value;
    }
    if (name == "interval" || name == "max-entries") {
        known = true;
        if (!parseNumber(text, 1, INT32_MAX, value)) {
            return refuse(err, std::string(name) + " takes a whole number from 1 to 2147483647, not " +
                                   std::string(text));
        }
        (name == "interval" ? settings.intervalValue : settings.logMaxEntries) = value;
    } else if (name == "interval-unit") {
        known = true;
        // The index of the matched word is stored: seconds 0, minutes 1, hours 2.
        const std::string_view units[] = {"seconds", "minutes", "hours"};
        int unit = -1;
        for (int u = 0; u < 3; ++u) {
            if (text == units[u])
                unit = u;
        }
        if (unit < 0)
            return refuse(err, "interval-unit takes seconds, minutes or hours, not " +
                                   std::string(text));
        settings.intervalUnit = unit;
    } else if (name == "background-image") {
        known = true;
        if (!parseNumber(text, 1, 21, value))
            return refuse(err, "background-image takes a number from 1 to 21, not " +
                                   std::string(text));
        // The user counts images from 1 and the settings count from 0, so "3" is stored as 2.
        settings.backgroundImage = value - 1;
    }
    // An unknown name is reported only after the lock is taken and the settings are loaded.
    if (!known)
        return usageError(err, "unknown option: " + std::string(name));
    if (int status = saveAndPrint(file, out, err, table, -1); status != ExitClean)
        return status;
    // Printed only after a successful save.
    printSettings(out, file.pathOf(CurrentSettingsName), settings, table);
    return ExitClean;
}

}  // namespace sorvel

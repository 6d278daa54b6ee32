/*
 * Carries out the "versions", "status" and "restore" commands, and the part of "option" that
 * writes keys of sorvel.conf. Each command loads the set table through loadSets, discarding the
 * settings it reads alongside. versions and restore pick sets by exact name with pickSets. All
 * three then walk each set's destinations, bounded by MaxDestinations, through listKeptRuns.
 * runConfigOption validates a number against the key's range and writes it with writeConfigValue,
 * reporting its outcome through the status argument.
 */
#include "cli/VersionCommands.h"

#include <ctime>

#include "cli/CliSupport.h"
#include "engine/KeptVersions.h"
#include "log/ActivityLog.h"
#include "platform/LocalTime.h"
#include "platform/FileSystem.h"
#include "store/SetTable.h"
#include "store/SettingsFile.h"
#include "store/StateFile.h"

namespace sorvel {

namespace {

std::string timeOf(std::int64_t when) {
    // Local time to the second, such as "2024-01-31 08:05:09" in layout.
    return localTimeText(when, "%Y-%m-%d %H:%M:%S");
}

std::string timeText(const FileTime& time) {
    // Only the whole seconds of a FileTime are shown.
    return timeOf(time.seconds);
}

// The sets named (all of them when name is empty) with their index; false
// with a message when no set has that name.
bool pickSets(const SetTable& table, std::string_view name, std::vector<int>& picked,
              std::ostream& err) {
    // Names are compared exactly, and indices are collected in table order.
    for (int s = 0; s < table.setCount(); ++s) {
        if (name.empty() || table.at(s).name.view() == name)
            picked.push_back(s);
    }
    if (!name.empty() && picked.empty()) {
        err << "sorvel-cli: no protected set is named " << escapeLogText(name) << "\n";
        return false;
    }
    return true;
}

bool loadSets(const std::string& dataFolder, SetTable& table, std::ostream& err) {
    // The settings are read only because SettingsFile needs them; they are dropped when the
    // function returns.
    Settings settings;
    SettingsFile file(settings, table, dataFolder, nullptr);
    return loadForCli(file, err);
}

}  // namespace

Config loadConfigForCli(const std::string& dataFolder, std::ostream& err) {
    std::vector<std::string> bad;
    // readConfig fills bad with the keys whose values it rejected. Each key gets one message, and
    // the config is returned anyway.
    const Config config = readConfig(dataFolder, &bad);
    for (const std::string& key : bad)
        err << "sorvel-cli: " << badConfigValueMessage(key) << "\n";
    return config;
}

bool runConfigOption(std::string_view name, std::string_view value, std::ostream& out,
                     std::ostream& err, const std::string& dataFolder, int& status) {
    // The upper bound depends on the key. Any other name returns false so that runOption treats it
    // as a settings option.
    std::int64_t high = 0;
    if (name == KeepVersionsDaysKey)
        high = MaxKeepVersionsDays;
    else if (name == KeepVersionsMaxMiBKey)
        high = MaxKeepVersionsMiB;
    else
        return false;
    const auto number = parseConfigNumber(value, 0, high);
    if (!number) {
        err << "sorvel-cli: " << name << " takes a whole number from 0 to " << high << ", not "
            << value << "\n";
        // A recognised key with a bad value still returns true, so the caller stops with this
        // status.
        status = ExitUsage;
        return true;
    }
    if (!writeConfigValue(dataFolder, name, std::to_string(*number))) {
        err << "sorvel-cli: cannot write " << configFilePath(dataFolder) << "\n";
        // A failed write gives ExitErrorLogged rather than ExitUsage.
        status = ExitErrorLogged;
        return true;
    }
    // Echoes the parsed number, not the text as given.
    out << name << " = " << *number << "\n";
    status = ExitClean;
    return true;
}

int runVersions(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
                const std::string& dataFolder) {
    std::string_view setName;
    std::string_view stamp;
    // The first argument not starting with '-' is the set. A second such argument, or any other
    // option, is a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--run") {
            // --run takes the next argument as the stamp; a missing or empty stamp is refused.
            if (++i == args.size() || args[i].empty())
                return usageError(err, "--run needs a STAMP");
            stamp = args[i];
        } else if (setName.empty() && !args[i].empty() && args[i][0] != '-') {
            setName = args[i];
        } else {
            return usageError(err, "versions takes a SET and --run STAMP, not " +
                                       std::string(args[i]));
        }
    }
    // A stamp is looked up only within one named set.
    if (!stamp.empty() && setName.empty())
        return usageError(err, "--run needs a SET");
    SetTable table;
    std::vector<int> picked;
    if (!loadSets(dataFolder, table, err) || !pickSets(table, setName, picked, err))
        return ExitUsage;
    // Starts true when no stamp is given, so listing every run never fails for lack of a match.
    bool found = stamp.empty();
    for (int s : picked) {
        const ProtectedSet& set = table.at(s);
        // Sets are numbered from 1 for the user, while the table counts from 0.
        out << "Set " << s + 1 << ": " << escapeLogText(set.name.view()) << "\n";
        for (int d = 0; d < set.destinationCount && d < MaxDestinations; ++d) {
            const std::string destination = set.destinations[static_cast<std::size_t>(d)].str();
            out << "  Destination: " << escapeLogText(destination) << "\n";
            for (const KeptRun& run : listKeptRuns(destination)) {
                if (!stamp.empty() && run.stamp != stamp)
                    continue;
                out << "    " << run.stamp << ": " << run.files << (run.files == 1 ? " file, " : " files, ")
                    << run.bytes << (run.bytes == 1 ? " byte" : " bytes") << "\n";
                // Without a stamp, only each run's summary line is printed. With one, the files of
                // the matching run follow.
                if (stamp.empty())
                    continue;
                found = true;
                for (const KeptEntry& entry : listKeptEntries(run.path)) {
                    out << "      " << escapeLogText(entry.path)
                        << (entry.kind == EntryKind::Folder ? "/" : "");
                    if (entry.kind != EntryKind::Folder)
                        out << "  " << entry.size << " bytes  " << timeText(entry.lastWriteTime);
                    out << "\n";
                }
            }
        }
    }
    // A stamp found at none of the set's destinations gives ExitErrorLogged.
    if (!found) {
        err << "sorvel-cli: no kept run " << stamp << " at the destinations of "
            << escapeLogText(setName) << "\n";
        return ExitErrorLogged;
    }
    return ExitClean;
}

int runStatus(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
              const std::string& dataFolder) {
    if (!args.empty())
        return usageError(err, "status takes no arguments");
    SetTable table;
    if (!loadSets(dataFolder, table, err))
        return ExitUsage;
    const std::vector<SetState> states = readStates(dataFolder);
    bool allOk = true;
    for (int s = 0; s < table.setCount(); ++s) {
        const ProtectedSet& set = table.at(s);
        // The state is looked up by the set's name; lastRun 0 below marks a set that never ran.
        const SetState state = stateOf(states, set.name.str());
        // The byte total of every kept run at every destination of the set.
        std::uint64_t kept = 0;
        for (int d = 0; d < set.destinationCount && d < MaxDestinations; ++d) {
            for (const KeptRun& run : listKeptRuns(set.destinations[static_cast<std::size_t>(d)].str()))
                kept += run.bytes;
        }
        std::string result;
        if (state.lastRun == 0) {
            result = "never run";
        } else {
            switch (state.result) {
                case SetState::Result::Ok: result = "ok"; break;
                case SetState::Result::Errors:
                    result = std::to_string(state.errors) + (state.errors == 1 ? " error" : " errors");
                    break;
                case SetState::Result::Held: result = "held"; break;
                case SetState::Result::NotMounted: result = "not mounted"; break;
            }
        }
        // Only a result of "ok" keeps allOk, so a set that never ran makes the status 1; with no
        // sets the status is clean.
        allOk = allOk && result == "ok";
        out << escapeLogText(set.name.view()) << ": last run "
            << (state.lastRun == 0 ? std::string("never") : timeOf(state.lastRun)) << ", "
            << result << ", kept versions " << kept << (kept == 1 ? " byte" : " bytes") << "\n";
    }
    return allOk ? ExitClean : ExitErrorLogged;
}

int runRestore(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
               const std::string& dataFolder) {
    std::string_view setName;
    std::string_view stamp;
    std::string target;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    // "--" ends the options; after it, arguments starting with '-' are read as the set or as
    // paths.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--run" || arg == "--to")) {
            if (++i == args.size() || args[i].empty())
                return usageError(err, std::string(arg) + (arg == "--run" ? " needs a STAMP"
                                                                          : " needs a FOLDER"));
            if (arg == "--run")
                stamp = args[i];
            else
                target = std::string(args[i]);
        } else if (!optionsEnded && !arg.empty() && arg[0] == '-') {
            return usageError(err, "unknown option: " + std::string(arg));
        } else if (setName.empty()) {
            setName = arg;
        } else {
            paths.emplace_back(arg);
        }
    }
    if (setName.empty() || stamp.empty())
        return usageError(err, "restore needs a SET and --run STAMP");
    SetTable table;
    std::vector<int> picked;
    if (!loadSets(dataFolder, table, err) || !pickSets(table, setName, picked, err))
        return ExitUsage;
    // pickSets succeeded with a non-empty name, so picked holds at least one index; the first is
    // used.
    const ProtectedSet& set = table.at(picked.front());
    // The run's folder at the first destination that kept it.
    std::string runFolder;
    // Stops at the first destination that holds the stamp. Within one destination there is no
    // break, so a later run with the same stamp replaces an earlier one.
    for (int d = 0; d < set.destinationCount && d < MaxDestinations && runFolder.empty(); ++d) {
        for (const KeptRun& run : listKeptRuns(set.destinations[static_cast<std::size_t>(d)].str())) {
            if (run.stamp == stamp)
                runFolder = run.path;
        }
    }
    if (runFolder.empty()) {
        err << "sorvel-cli: no kept run " << stamp << " at the destinations of "
            << escapeLogText(setName) << "\n";
        return ExitErrorLogged;
    }
    // With no --to, files go back into the set's source folder.
    if (target.empty())
        target = set.sourceFolder.str();
    // Each line the restore reports goes to out, escaped; the counts go to err afterwards.
    const RestoreResult result = restoreKept(runFolder, paths, target, [&out](const std::string& line) {
        out << escapeLogText(line) << "\n";
    });
    err << "sorvel-cli: " << result.restored << " restored, " << result.refused
        << " not restored (file exists), " << result.failed << " errors\n";
    // The exit status depends on RestoreResult::ok(), not on the counts printed.
    return result.ok() ? ExitClean : ExitErrorLogged;
}

}  // namespace sorvel

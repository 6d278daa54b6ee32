#include "cli/Cli.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/CliHost.h"
#include "engine/PassContext.h"
#include "engine/ProtectionRun.h"
#include "engine/WarningPrompt.h"
#include "store/ProtectedSet.h"
#include "store/Settings.h"

namespace sorvel {

namespace {

constexpr int ExitClean = 0;
constexpr int ExitErrorLogged = 1;
constexpr int ExitUsage = 2;

constexpr const char* Usage =
    "Usage: sorvel-cli mirror [--no-subfolders] [--delete-orphans] [--file-detail]\n"
    "                         [--exclude FOLDER]... SOURCE DESTINATION...\n"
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
    "Exit status: 0 when no error was logged, 1 when one was, 2 for bad usage.\n";

int usageError(std::ostream& err, const std::string& message) {
    err << "sorvel-cli: " << message << "\n\n" << Usage;
    return ExitUsage;
}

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
            if (++i == args.size()) return "--exclude needs a FOLDER";
            std::string folder(args[i]);
            if (folder.empty()) return "--exclude needs a FOLDER";
            if (folder.back() != '/') folder.push_back('/');
            if (set.exclusionCount >= MaxExclusions) return "at most 32 --exclude folders";
            if (!set.addExclusion(folder)) return "folder name too long: " + folder;
        } else {
            return "unknown option: " + std::string(arg);
        }
    }
    if (folders.size() < 2) return "mirror needs a SOURCE and at least one DESTINATION";
    if (folders.size() - 1 > static_cast<std::size_t>(MaxDestinations)) {
        return "at most 32 destinations";
    }
    if (!set.sourceFolder.assign(folders[0])) {
        return "folder name too long: " + std::string(folders[0]);
    }
    for (std::size_t i = 1; i < folders.size(); ++i) {
        if (folders[i].empty()) return "an empty DESTINATION";
        if (!set.addDestination(folders[i])) {
            return "folder name too long: " + std::string(folders[i]);
        }
    }
    if (set.sourceFolder.empty()) return "an empty SOURCE";
    return std::string();
}

int runMirror(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
    MirrorArguments parsed;
    std::string problem = parseMirror(args, parsed);
    if (!problem.empty()) return usageError(err, problem);
    Settings settings;
    settings.logFileDetail = parsed.fileDetail ? 1 : 0;
    CliHost host(out);
    WarningPrompt warnings;
    PassContext context{host, settings, warnings};
    protectSet(context, parsed.set);
    return host.errorLogged() ? ExitErrorLogged : ExitClean;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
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
    if (command == "mirror") return runMirror(args, out, err);
    return usageError(err, "unknown command: " + std::string(command));
}

}  // namespace sorvel

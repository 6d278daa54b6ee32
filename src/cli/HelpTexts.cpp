/*
 * Holds the help texts that sorvel-cli prints: an overview and one usage text per command, with
 * commandHelp mapping a command name to its text. The texts state the options, value ranges,
 * defaults and exit statuses that the command runners parse and return, so changing an option in a
 * runner calls for the matching change in its text. commandHelp returns nullptr for an unknown
 * name. runCli shows the overview for that under --help, and reports a usage error for it under
 * "help".
 */
#include "cli/HelpTexts.h"

namespace sorvel {

// Nine names, in the order of the overview's list, with help last; the array's size is fixed at 9.
const char* const Commands[9] = {"mirror", "run",     "status", "sets",   "set",
                                 "option", "versions", "restore", "help"};

// Exit statuses 0 to 3 here match ExitClean, ExitErrorLogged, ExitUsage and ExitHeld. runCli
// prints this text for "help" with no topic, and for --help after a word that names no command.
const char* const OverviewHelp =
    "Usage: sorvel-cli COMMAND [OPTIONS]\n"
    "\n"
    "Keeps mirror copies of folders up to date, as the window program sorvel\n"
    "does, without a window.\n"
    "\n"
    "  mirror    mirror a SOURCE into DESTINATIONs once, saving nothing\n"
    "  run       one protection run over the saved sets (for cron or a timer)\n"
    "  status    each set's last run and how it went\n"
    "  sets      the settings file, its options and its sets\n"
    "  set       add, modify or remove a protected set\n"
    "  option    change one option\n"
    "  versions  what the destinations keep of deleted and replaced files\n"
    "  restore   copy kept files back\n"
    "\n"
    "sorvel-cli COMMAND --help shows a command's usage and options.\n"
    "--version shows the version.\n"
    "\n"
    "Exit status: 0 when no error was logged, 1 when one was, 2 for bad usage\n"
    "or settings that cannot be read or are damaged, 3 when run --no-wait found\n"
    "another run working or a destination was held (and nothing else failed).\n";

namespace {

// Each option listed here is one branch of parseMirror. The 0 to 36500 range for DAYS is repeated
// in the error parseMirror gives for a bad value.
constexpr const char* MirrorHelp =
    "Usage: sorvel-cli mirror [OPTIONS] SOURCE DESTINATION...\n"
    "\n"
    "Copies new and changed files of SOURCE into each DESTINATION, in order,\n"
    "and prints every activity-log line as it is added. Saves nothing.\n"
    "\n"
    "  --no-subfolders       only the files directly in SOURCE (subfolders are\n"
    "                        included by default)\n"
    "  --delete-orphans      also delete what no longer exists in SOURCE\n"
    "  --file-detail         log every file copied or updated\n"
    "  --quiet               no summary line on standard error at the end\n"
    "  --no-sync             do not wait for the copies to reach the disk at the\n"
    "                        end of each destination (for timing against tools\n"
    "                        that do not)\n"
    "  --exclude FOLDER      leave out a subfolder of SOURCE: relative to SOURCE,\n"
    "                        or a full path written the way SOURCE is written\n"
    "  --keep-versions DAYS  keep what is deleted or replaced for DAYS days in\n"
    "                        DESTINATION/.sorvel-versions/ (a mirror keeps\n"
    "                        nothing unless told to)\n"
    "  --dry-run             print the lines the run would log, changing nothing\n"
    "  --release-hold        carry out a change the hold would stop (see run)\n";

// Matches runRun's four options, of which only --release-hold takes a value. Status 3 for a held
// destination or a --no-wait give-up matches ExitHeld.
constexpr const char* RunHelp =
    "Usage: sorvel-cli run [--no-wait] [--dry-run] [--release-hold SET] [--quiet]\n"
    "\n"
    "One protection run over the sets of the settings file, as the window\n"
    "program runs it, printing every activity-log line and, at the end, one\n"
    "summary line on standard error. sorvel.log beside the settings file keeps\n"
    "the lines of earlier runs too, while \"Keep on disk\" is on. The settings\n"
    "file lies beside the programs or, for an installed copy, in\n"
    "$XDG_CONFIG_HOME/sorvel (~/.config/sorvel) of each user.\n"
    "\n"
    "What a run deletes or replaces is kept in DESTINATION/.sorvel-versions/\n"
    "for keep-versions-days (sorvel.conf). A destination where the run would\n"
    "delete or replace more than hold-percent (50) of the files, and at least\n"
    "hold-min-files (100), is held: new files are copied, nothing is deleted\n"
    "or replaced, a \"Held:\" line is logged and the exit status is 3.\n"
    "\n"
    "  --no-wait            give up at once (status 3) while another run of the\n"
    "                       same sets works, instead of waiting\n"
    "  --dry-run            print the lines the run would log, changing nothing\n"
    "  --release-hold SET   run SET once without the hold\n"
    "  --quiet              no summary line at the end\n";

// Says status exits 0 or 1, a narrower range than the overview's 0 to 3.
constexpr const char* StatusHelp =
    "Usage: sorvel-cli status\n"
    "\n"
    "One line per set: its last run (local time), how it went (ok, N errors,\n"
    "held, not mounted, never run) and what its destinations keep of deleted\n"
    "and replaced files. Exit status 0 when every set is ok, 1 otherwise.\n";

// runSets accepts --names alone or no arguments at all, and gives a usage error for anything else.
constexpr const char* SetsHelp =
    "Usage: sorvel-cli sets [--names]\n"
    "\n"
    "Prints where the settings file is, the options and the protected sets\n"
    "(converting an older layout, as the window program does). Changes and\n"
    "creates nothing. --names prints only the sets' names, one per line.\n";

// Subfolders default to on here, as in parseMirror. The limit of 32 exclusions matches the message
// that mirror gives.
constexpr const char* SetHelp =
    "Usage: sorvel-cli set add NAME SOURCE DESTINATION... [OPTIONS]\n"
    "       sorvel-cli set modify NAME SOURCE DESTINATION... [OPTIONS]\n"
    "       sorvel-cli set remove NAME\n"
    "\n"
    "Adds, changes or removes a protected set, with the window's checks, and\n"
    "prints the set. Folders are stored ending in '/'; a relative one is taken\n"
    "from the current folder. A SOURCE that does not exist, or a DESTINATION\n"
    "whose parent folder does not exist, is refused unless --allow-missing is\n"
    "given (a disk that is not plugged in now).\n"
    "\n"
    "  --exclude FOLDER   leave out a subfolder of SOURCE (up to 32)\n"
    "  --no-subfolders    only the files directly in SOURCE (subfolders are\n"
    "                     included by default, unlike a new set in the window)\n"
    "  --delete-orphans   also delete what no longer exists in SOURCE\n"
    "  --allow-missing    store the set even though its folders are not there\n";

// Values in the settings file are changed by this command. Those in sorvel.conf are split into
// ones it can set and ones that need editing the file.
constexpr const char* OptionHelp =
    "Usage: sorvel-cli option NAME VALUE\n"
    "\n"
    "Changes one option and prints them all. In the settings file:\n"
    "  enabled, tray-icon, black-fields, keep-on-disk, file-detail,\n"
    "  most-recent-first (yes or no); interval (1 or more); interval-unit\n"
    "  (seconds, minutes or hours); max-entries (1 or more); background-image\n"
    "  (1 to 21).\n"
    "In sorvel.conf:\n"
    "  keep-versions-days (0 keeps nothing), keep-versions-max-mib (per\n"
    "  destination, 0: no cap).\n"
    "hold-percent, hold-min-files and notify are set by editing sorvel.conf.\n";

// STAMP names one run, as listed by versions without --run.
constexpr const char* VersionsHelp =
    "Usage: sorvel-cli versions [SET] [--run STAMP]\n"
    "\n"
    "Lists what the destinations of every set, or of SET, keep of deleted and\n"
    "replaced files, run by run (files and bytes); with --run STAMP, the files\n"
    "of that run with their sizes and times.\n";

// The rule that an existing file is never overwritten, with exit status 1, is what this text tells
// the user to expect.
constexpr const char* RestoreHelp =
    "Usage: sorvel-cli restore SET --run STAMP [PATH...] [--to FOLDER]\n"
    "\n"
    "Copies the files kept by run STAMP (all of them, or the PATHs given,\n"
    "relative to the source) back into the set's source, or into FOLDER, with\n"
    "their times and permissions. A file that exists is never overwritten\n"
    "(\"Not restored, file exists\", exit status 1). The kept versions stay.\n";

}  // namespace

// Plain string comparisons in a fixed order; "help" maps to the overview, and any other unknown
// name gives nullptr, which callers must test before printing.
const char* commandHelp(std::string_view command) {
    if (command == "mirror")
        return MirrorHelp;
    if (command == "run")
        return RunHelp;
    if (command == "status")
        return StatusHelp;
    if (command == "sets")
        return SetsHelp;
    if (command == "set")
        return SetHelp;
    if (command == "option")
        return OptionHelp;
    if (command == "versions")
        return VersionsHelp;
    if (command == "restore")
        return RestoreHelp;
    if (command == "help")
        return OverviewHelp;
    return nullptr;
}

}  // namespace sorvel

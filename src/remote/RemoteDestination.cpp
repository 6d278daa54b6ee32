#include "remote/RemoteDestination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "engine/KeptVersions.h"
#include "engine/ProtectionRun.h"
#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// The first rsync on PATH; "" when there is none.
std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        const std::string candidate = joinPath(folder.empty() ? "." : folder, program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// rsync writes unprintable bytes of names as "\#ooo".
std::string unescapeName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 4 < text.size() + 0 && text[i + 1] == '#' &&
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

// The transfers running now, so that the program can end them as it ends.
std::mutex runningMutex;
std::set<pid_t> running;

// Whether a process has ended (a zombie waiting to be collected counts).
bool hasEnded(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    int error = 0;
    const std::string text = readRegularFile(stat, 4096, error);
    const auto close = text.rfind(')');
    return error != 0 || close == std::string::npos || close + 2 >= text.size() ||
           text[close + 2] == 'Z';
}

// Reads a child's two outputs line by line as they come.
class ChildProcess {
public:
    bool start(const std::string& program, const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the program, however it ends; in a group of its own,
            // so that ssh below it ends with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setpgid(0, 0);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            const int none = ::open("/dev/null", O_RDONLY);
            if (none >= 0)
                ::dup2(none, 0);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        if (pid_ > 0) {
            std::lock_guard<std::mutex> lock(runningMutex);
            running.insert(pid_);
        }
        if (pid_ < 0) {
            ::close(out[0]);
            ::close(err[0]);
            return false;
        }
        fds_[0] = out[0];
        fds_[1] = err[0];
        return true;
    }

    // Calls line(stream, text) for each line (0: standard output, 1: error)
    // until both end; gives the exit status (-1 for a signal).
    int run(const std::function<void(int, std::string)>& line) {
        std::string pending[2];
        while (fds_[0] >= 0 || fds_[1] >= 0) {
            pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            if (::poll(polled, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds_[i] < 0 || polled[i].revents == 0)
                    continue;
                char buffer[65536];
                const ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (!pending[i].empty())
                        line(i, std::move(pending[i]));
                    pending[i].clear();
                    ::close(fds_[i]);
                    fds_[i] = -1;
                    continue;
                }
                pending[i].append(buffer, static_cast<std::size_t>(n));
                std::size_t start = 0;
                for (std::size_t end; (end = pending[i].find('\n', start)) != std::string::npos;
                     start = end + 1)
                    line(i, pending[i].substr(start, end - start));
                pending[i].erase(0, start);
            }
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lock(runningMutex);
            running.erase(pid_);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
};

bool sourceHoldsAnything(const Folder& folder, bool includeSubfolders) {
    FolderReader reader(folder, false);
    EntryInfo entry;
    while (reader.next(entry) == FolderReader::Result::Entry) {
        if (entry.name == "." || entry.name == ".." || entry.name == VersionsFolderName)
            continue;
        if (entry.kind != EntryKind::Folder || includeSubfolders)
            return true;
    }
    return false;
}

}  // namespace

void endRemoteTransfers(std::chrono::milliseconds grace) {
    std::set<pid_t> ending;
    {
        std::lock_guard<std::mutex> lock(runningMutex);
        ending = running;
    }
    // rsync and the ssh it started, together.
    for (pid_t pid : ending)
        ::kill(-pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!ending.empty() && std::chrono::steady_clock::now() < until) {
        std::erase_if(ending, hasEnded);
        if (!ending.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What did not end in time is ended.
    for (pid_t pid : ending)
        ::kill(-pid, SIGKILL);
}

bool parseRemoteDestination(std::string_view destination, RemoteTarget& target) {
    const auto colon = destination.find(':');
    if (colon == std::string_view::npos || colon == 0 || destination.front() == '/')
        return false;
    const std::string_view host = destination.substr(0, colon);
    const std::string_view path = destination.substr(colon + 1);
    if (host.find('/') != std::string_view::npos || path.empty() || path.front() != '/')
        return false;
    target.host = std::string(host);
    target.path = std::string(path);
    return true;
}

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
    bool created() const { return code.size() == 11 && code.compare(2, 9, "+++++++++") == 0; }
    bool file() const { return code.size() > 1 && (code[1] == 'f' || code[1] == 'L'); }
};

bool readItem(const std::string& line, Item& item) {
    if (line.size() < 13 || line[11] != ' ')
        return false;
    item.code = line.substr(0, 11);
    item.name = unescapeName(std::string_view(line).substr(12));
    if (const auto arrow = item.name.find(" -> "); arrow != std::string::npos && item.code[1] == 'L')
        item.name.erase(arrow);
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
        if (stream == 1) {
            if (!line.empty())
                onError(line);
            return;
        }
        Item item;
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
    for (std::size_t i = reg + 5; i < statsLine.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(statsLine[i])))
            count = count * 10 + static_cast<std::uint64_t>(statsLine[i] - '0');
        else if (statsLine[i] != ',')
            break;
    }
    return count;
}

}  // namespace

namespace {

// The real run: each item as the passes' own line, as rsync reports it.
void runAndLog(const PassContext& context, const std::string& rsync,
               const std::vector<std::string>& arguments, const std::string& source,
               const std::string& root, const std::string& keptFolder,
               const std::function<void(const std::string&)>& logError,
               const std::function<void(int)>& ended);

}  // namespace

namespace {

// A path as one word of a remote shell's command line.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs ssh HOST COMMAND... in batch mode; its status, with its error words.
int runSsh(const RemoteTarget& target, const std::string& sshConfig,
           const std::vector<std::string>& command, std::string& words,
           std::vector<std::string>* output = nullptr) {
    const std::string ssh = findOnPath("ssh");
    if (ssh.empty()) {
        words = "ssh is not installed";
        return 255;
    }
    std::vector<std::string> arguments = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=15"};
    if (!sshConfig.empty()) {
        arguments.push_back("-F");
        arguments.push_back(sshConfig);
    }
    arguments.push_back(target.host);
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    ChildProcess child;
    if (!child.start(ssh, arguments)) {
        words = "ssh could not be started";
        return 255;
    }
    return child.run([&words, output](int stream, std::string line) {
        if (stream == 1 && !line.empty())
            words += (words.empty() ? "" : "\n") + line;
        else if (stream == 0 && output != nullptr)
            output->push_back(std::move(line));
    });
}

// Removes the run folders of kept versions at a remote destination whose
// stamp is older than the days kept, one line each.
void remoteRetention(const PassContext& context, const RemoteTarget& target,
                     const std::string& root) {
    const std::time_t now = context.runStart != 0 ? context.runStart : std::time(nullptr);
    const std::string versions = joinPath(target.path, VersionsFolderName);
    std::string words;
    std::vector<std::string> names;
    if (runSsh(target, context.sshConfig, {"ls", "-1", "--", quoted(versions)}, words, &names) != 0)
        return;  // none kept yet
    for (const std::string& name : names) {
        std::time_t stamp = 0;
        if (!parseVersionStamp(name, stamp) ||
            static_cast<std::int64_t>(now) - static_cast<std::int64_t>(stamp) <=
                static_cast<std::int64_t>(context.keepVersionsDays) * 24 * 3600)
            continue;
        const std::string folder = joinPath(joinPath(root, VersionsFolderName), name);
        std::string failed;
        if (context.preview ||
            runSsh(target, context.sshConfig, {"rm", "-rf", "--", quoted(joinPath(versions, name))},
                   failed) == 0)
            context.log("Removed kept versions of " + name + ": " + folder);
        else
            context.log("Error removing kept versions: " + folder);
    }
}


}  // namespace

std::string hostKeyHint(const std::string& sshWords, const std::string& host) {
    if (sshWords.find("Host key verification failed") == std::string::npos &&
        sshWords.find("host key") == std::string::npos &&
        sshWords.find("HOST IDENTIFICATION HAS CHANGED") == std::string::npos)
        return {};
    return "Connect once with ssh " + host + " in a terminal to accept its key";
}

RemoteFolderCheck checkRemoteFolder(const RemoteTarget& target, const std::string& sshConfig) {
    RemoteFolderCheck check;
    std::string words;
    const int status = runSsh(target, sshConfig, {"test", "-d", quoted(target.path)}, words);
    if (status == 0) {
        check.result = RemoteFolderCheck::Result::Folder;
    } else if (status == 1) {
        check.result = RemoteFolderCheck::Result::Missing;
    } else {
        check.message = words.empty() ? "ssh ended with status " + std::to_string(status) : words;
        if (const std::string hint = hostKeyHint(words, target.host); !hint.empty())
            check.message += "\n\n" + hint;
    }
    return check;
}

std::string createRemoteFolder(const RemoteTarget& target, const std::string& sshConfig) {
    std::string words;
    if (runSsh(target, sshConfig, {"mkdir", "-p", "--", quoted(target.path)}, words) == 0)
        return {};
    return words.empty() ? "the folder could not be made" : words;
}

void protectRemoteDestination(const PassContext& context, const ProtectedSet& set,
                              const std::string& source, const std::string& destination) {
    const std::string rsync = findOnPath("rsync");
    if (rsync.empty()) {
        context.log(NeedsRsyncPrefix + destination);
        return;
    }
    // The local guards run first, on the source.
    Folder sourceFolder;
    if (const Status opened = Folder::open(source, sourceFolder); !opened) {
        context.logAndWarn("Error reading source folder: ", source, opened.error());
        return;
    }
    const bool include = set.includeSubfolders != 0;
    bool deleteOrphans = set.deleteOrphans != 0;
    if (deleteOrphans && !sourceHoldsAnything(sourceFolder, include)) {
        context.log("Source folder is empty, nothing deleted: " + source);
        deleteOrphans = false;
    }
    std::string root = destination;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string keptFolder;
    if (context.keepVersionsDays > 0) {
        const std::time_t start = context.runStart != 0 ? context.runStart : std::time(nullptr);
        keptFolder = joinPath(VersionsFolderName, versionStamp(start));
        RemoteTarget where;
        if (parseRemoteDestination(destination, where))
            remoteRetention(context, where, root);
    }
    std::string hint;
    RemoteTarget target;
    (void)parseRemoteDestination(destination, target);
    auto logError = [&](const std::string& line) {
        // The warning question asks as for a local copy error.
        context.logAndWarn(RemoteErrorPrefix, line);
        if (hint.empty())
            hint = hostKeyHint(line, target.host);
    };
    auto ended = [&](int status) {
        // What to do about a host key ssh would not take.
        if (!hint.empty())
            context.log(hint);
        if (status == -2)
            context.logAndWarn("Copy error: ", source + "-->" + destination, errno);
        else if (status != 0)
            context.log(RsyncEndedPrefix + std::to_string(status) + ": " +
                        (status < 0 ? std::string("stopped") : rsyncStatusText(status)));
    };
    std::vector<std::string> arguments =
        rsyncArguments(context, set, source, destination, deleteOrphans, keptFolder);
    const bool mayHold = context.holdPercent > 0 && !context.preview &&
                         (context.releaseHoldFor.empty() || context.releaseHoldFor != set.name.str());
    if (mayHold) {
        // A dry run counts what would go first; it also tells a run with
        // nothing to do, which then needs no second connection.
        std::vector<std::string> dry = arguments;
        dry.insert(dry.end() - 2, {"--dry-run", "--stats"});
        std::uint64_t created = 0, replaced = 0, deleted = 0, regular = 0, items = 0;
        const int status = runRsync(
            rsync, dry,
            [&](const Item& item) {
                // A folder's times alone are nothing the passes would do.
                if (item.deletion() || item.file() || item.created())
                    ++items;
                if (item.deletion() && !item.folder)
                    ++deleted;
                else if (item.file() && item.created())
                    ++created;
                else if (item.file() && item.code[0] != '.')
                    ++replaced;
            },
            logError, [&](const std::string& line) {
                if (const std::uint64_t count = regularFilesOf(line))
                    regular = count;
            });
        if (status != 0) {
            ended(status);
            return;
        }
        if (items == 0)
            return;  // up to date
        const std::uint64_t files = regular - std::min(regular, created) + deleted;
        const std::uint64_t wouldGo = replaced + deleted;
        if (files > 0 && wouldGo >= context.holdMinFiles &&
            wouldGo * 100 > static_cast<std::uint64_t>(context.holdPercent) * files) {
            // New files only: nothing at the destination is touched.
            std::erase(arguments, std::string("--delete"));
            arguments.insert(arguments.end() - 2, "--ignore-existing");
            deleteOrphans = false;
            const std::string held = heldLine(wouldGo, files, destination);
            runAndLog(context, rsync, arguments, source, root, keptFolder, logError, ended);
            context.log(held);
            return;
        }
    }
    runAndLog(context, rsync, arguments, source, root, keptFolder, logError, ended);
}

namespace {

void runAndLog(const PassContext& context, const std::string& rsync,
               const std::vector<std::string>& arguments, const std::string& source,
               const std::string& root, const std::string& keptFolder,
               const std::function<void(const std::string&)>& logError,
               const std::function<void(int)>& ended) {
    std::uint64_t deleted = 0;
    std::uint64_t replaced = 0;
    const int status = runRsync(rsync, arguments, [&](const Item& item) {
        const std::string remote = item.name.empty() || item.name == "." ? root
                                                                          : joinPath(root, item.name);
        if (item.deletion()) {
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
        if (item.code[1] == 'd') {
            if (item.created()) {
                context.host.noteAction(EngineAction::FolderCreated);
                context.log("Created destination folder: " + remote);
            }
            return;
        }
        if (!item.file())
            return;
        const std::string detail = joinPath(source, item.name) + "-->" + remote;
        context.status("Protecting " + joinPath(source, item.name), true);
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
    if (!keptFolder.empty() && deleted + replaced > 0) {
        context.log("Kept " + std::to_string(deleted) + " deleted and " + std::to_string(replaced) +
                    " replaced files in " + joinPath(root, keptFolder));
    }
    ended(status);
}

}  // namespace

}  // namespace sorvel

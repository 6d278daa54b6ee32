/*
 * Starts a program with its standard output and error on two pipes, reads both line by line
 * through poll until each closes, then collects its exit status. Each started child's pid stays in
 * a shared set, guarded by a mutex, from start until run has waited for it. endRemoteTransfers
 * signals the process group of each pid in that set as the program ends.
 */
#include "remote/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/FileSystem.h"

namespace sorvel {

namespace {

// The transfers running now, so that the program can end them as it ends.
std::mutex runningMutex;
// Pids of children started and not yet waited for; shared across threads and touched only under
// runningMutex.
std::set<pid_t> running;

// Whether a process has ended (a zombie waiting to be collected counts).
bool hasEnded(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    int error = 0;
    const std::string text = readRegularFile(stat, 4096, error);
    // The state letter follows ") " after the command name. The last ')' is used because the name
    // itself may contain one. A file that cannot be read means the process is gone.
    const auto close = text.rfind(')');
    return error != 0 || close == std::string::npos || close + 2 >= text.size() ||
           text[close + 2] == 'Z';
}

}  // namespace

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    // Without PATH, only /usr/bin and /bin are searched.
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // An empty element of PATH means the current folder.
        const std::string candidate = joinPath(folder.empty() ? "." : folder, program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    // Both pipes close on exec; only the copies made by dup2 in the child stay open in the started
    // program.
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
        // If the parent had ended before prctl, no signal would ever come, so the child leaves at
        // once.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Standard input comes from /dev/null, so the program never waits on the terminal.
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0)
            ::dup2(none, 0);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the write ends closed above, reads see end of file once the child and everything it
    // started have closed their copies.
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

int ChildProcess::run(const std::function<void(int, std::string)>& line) {
    std::string pending[2];
    // Loops until both pipes are closed; poll skips a descriptor set to -1.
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
                // At end of file or on a read error, a last line without '\n' is still handed over
                // before the pipe closes.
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
            // Keeps only the unfinished tail: "a\nb" hands over "a" and leaves "b" for the next
            // read.
            pending[i].erase(0, start);
        }
    }
    int status = 0;
    // Collects the child only after both pipes have closed, and then drops it from the shared set.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(runningMutex);
        running.erase(pid_);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endRemoteTransfers(std::chrono::milliseconds grace) {
    std::set<pid_t> ending;
    {
        std::lock_guard<std::mutex> lock(runningMutex);
        // Copied so that signalling and waiting run without holding the mutex.
        ending = running;
    }
    // rsync and the ssh it started, together.
    for (pid_t pid : ending)
        ::kill(-pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    // Checks every 50 ms until each group leader has ended or the grace period runs out.
    while (!ending.empty() && std::chrono::steady_clock::now() < until) {
        std::erase_if(ending, hasEnded);
        if (!ending.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What did not end in time is ended.
    for (pid_t pid : ending)
        ::kill(-pid, SIGKILL);
}

}  // namespace sorvel

/*
 * Test helpers for files and for the engine. A temporary folder is created with mkdtemp and
 * removed recursively, along with helpers that read, write and list files. The queries use lstat,
 * so they describe links rather than their targets. Scoped guards mount a tmpfs or bind mount, set
 * the immutable flag or drop capabilities that override permissions, and each guard undoes its
 * change only if setting it up succeeded. RecordingHost and ScriptedMessageBoxes log each call and
 * answer from queues that are consumed front first.
 */
#include "support/TempFolder.h"

#include "log/ActivityLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvel::test {

// Uses TMPDIR when it is set and non-empty, otherwise /tmp. mkdtemp rewrites the XXXXXX in place,
// which needs a writable, NUL-terminated buffer.
TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    removeTree(path_);
}

// lstat means a link is unlinked, never followed. chmod 0700 lets read-only folders be listed and
// emptied. Names are collected first so the directory stream is closed before anything in it is
// removed. A missing path returns quietly, and other failures are ignored.
void removeTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (struct dirent* d = ::readdir(dir)) {
                if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
                    names.emplace_back(d->d_name);
                }
            }
            ::closedir(dir);
            for (const auto& name : names)
                removeTree(path + "/" + name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Makes each prefix that ends before a slash, then the whole path, ignoring errors such as an
// existing folder. Example: for "/a/b", mkdir runs on "/a" (pos 2) and then "/a/b" (pos 4).
// Starting at pos 1 skips the empty prefix before a leading slash.
void makeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0777);
    }
}

void writeFile(const std::string& path, const std::string& contents) {
    size_t slash = path.rfind('/');
    // slash > 0 skips a name with no folder part and a file directly under "/".
    if (slash != std::string::npos && slash > 0)
        makeFolders(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << contents;
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets the access time and the write time to the same value. AT_SYMLINK_NOFOLLOW changes the times
// of a link itself.
void setWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set times of " + path);
    }
}

std::int64_t writeTimeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return -1;
    // Whole seconds only; a missing path gives -1.
    return st.st_mtim.tv_sec;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    // The full st_mode, type bits included; a missing path gives 0, for which S_ISDIR is false.
    return st.st_mode;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (struct dirent* d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
                names.emplace_back(d->d_name);
            }
        }
        ::closedir(dir);
    }
    // Sorting makes the result independent of the order the directory returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

ScopedTmpfs::ScopedTmpfs(const std::string& where, const std::string& options) : where_(where) {
    makeFolders(where);
    // options is passed as tmpfs's mount data.
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                  "); needs root or CAP_SYS_ADMIN";
    }
}

ScopedTmpfs::~ScopedTmpfs() {
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
}

bool ScopedTmpfs::remount(const std::string& options) {
    unsigned long flags = MS_REMOUNT;
    // Options that start with "ro" add MS_RDONLY. Any other options remount without it, which
    // makes the mount writable again.
    if (options.find("ro") == 0)
        flags |= MS_RDONLY;
    return ::mount("tmpfs", where_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

ScopedBindMount::ScopedBindMount(const std::string& folder, const std::string& where)
    : where_(where) {
    makeFolders(where);
    if (::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        mounted_ = true;
    } else {
        reason_ = std::string("cannot bind-mount a folder here (") + std::strerror(errno) +
                  "); needs root or CAP_SYS_ADMIN";
    }
}

ScopedBindMount::~ScopedBindMount() {
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
}

ScopedImmutable::ScopedImmutable(const std::string& path) : path_(path) {
    // Recording whether the flag was set makes the destructor clear it only when this guard set
    // it.
    applied_ = set(true);
}

ScopedImmutable::~ScopedImmutable() {
    if (applied_)
        set(false);
}

bool ScopedImmutable::set(bool on) {
    // O_NOFOLLOW makes a link fail to open, so set returns false. The flags are read, changed and
    // written back, so other attribute flags are kept.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

namespace {
// All three bits are below 32, so they sit in the first 32-bit word, data[0].
constexpr unsigned OverrideCapabilities =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(bool setting, __user_cap_data_struct (&data)[2]) {
    // Version 3 takes two 32-bit data words, and pid 0 names the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    long r = setting ? ::syscall(SYS_capset, &header, data) : ::syscall(SYS_capget, &header, data);
    return r == 0;
}
}  // namespace

// If capget fails, active_ stays false. If none of the override capabilities are in effect, there
// is nothing to drop and nothing to restore later. Clearing them from the effective set only, not
// the permitted set, is what lets the destructor raise them again.
ScopedNoPermissionOverride::ScopedNoPermissionOverride() {
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data))
        return;
    saved_[0] = data[0].effective;
    if ((data[0].effective & OverrideCapabilities) == 0) {
        active_ = true;  // permission bits apply already
        return;
    }
    data[0].effective &= ~OverrideCapabilities;
    changed_ = active_ = capabilities(true, data);
}

// Reads the current sets again and puts back only the first effective word, leaving the permitted
// and inheritable sets as they are now.
ScopedNoPermissionOverride::~ScopedNoPermissionOverride() {
    if (!changed_)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data))
        return;
    data[0].effective = saved_[0];
    (void)capabilities(true, data);
}

// Each call is stored both in its own list and in events, so tests can check what happened and in
// what order.
void RecordingHost::setStatus(const std::string& text, bool repaint) {
    statuses.push_back(text);
    repaints.push_back(repaint);
    note("status: " + text);
}

void RecordingHost::addLogLine(const std::string& text) {
    lines.push_back(text);
    note("log: " + text);
}

void RecordingHost::setScheduleLine(const std::string& text) {
    scheduleLines.push_back(text);
    note("schedule: " + text);
}

std::vector<std::string> RecordingHost::logLines() {
    return lines;
}

// An empty script answers Yes to YesNo messages and Ok to every other kind.
MessageAnswer ScriptedMessageBoxes::show(const Message& message) {
    shown.push_back(message);
    if (!answers.empty()) {
        MessageAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    return message.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

// When questions are left open, the callback replaces any earlier open one. Otherwise the answer
// is given before askWarning returns: the front of answers, or true when the script is empty.
void RecordingHost::askWarning(const std::string& message, std::function<void(bool)> answer) {
    questions.push_back(message);
    if (leaveQuestionsOpen) {
        open_ = std::move(answer);
        return;
    }
    bool yes = true;
    if (!answers.empty()) {
        yes = answers.front();
        answers.erase(answers.begin());
    }
    answer(yes);
}

bool RecordingHost::answerOpenQuestion(bool yes) {
    if (!open_)
        return false;
    // open_ is cleared before the callback runs, so the callback can ask a new question that stays
    // open.
    auto answer = std::move(open_);
    open_ = nullptr;
    answer(yes);
    return true;
}

// Keys are relative to folder, and a folder's own entry ends in "/" with an empty value. Example:
// folder a holding file b with text "x" gives {"a/": "", "a/b": "x"}. modeOf uses lstat, so a link
// to a folder is read as a file.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : namesIn(folder)) {
        const std::string path = folder + "/" + name;
        if (S_ISDIR(modeOf(path))) {
            entries[name + "/"] = "";
            for (auto& [sub, contents] : snapshot(path))
                entries[name + "/" + sub] = contents;
        } else {
            entries[name] = readFile(path);
        }
    }
    return entries;
}

// Keeps the lines in their input order; isErrorLine decides which lines are kept.
std::vector<std::string> errorLines(const std::vector<std::string>& lines) {
    std::vector<std::string> errors;
    for (const std::string& line : lines) {
        if (isErrorLine(line))
            errors.push_back(line);
    }
    return errors;
}

}  // namespace sorvel::test

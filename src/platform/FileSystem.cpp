/*
 * Turns Linux system calls into the Status-returning file operations used by the rest of the
 * program. Most operations take an open Folder handle and a name inside it. The path forms either
 * open the parent through ParentAndName or pass the path straight to the call. statEntry fills
 * EntryInfo from statx, and FolderReader lists a folder in large getdents64 batches, calling
 * statEntry only when asked to. Temporary names carry the id of the process that made them, which
 * lets isLiveTemporary and removeIfStaleTemporary tell an abandoned temporary from one still being
 * written.
 */
#include "platform/FileSystem.h"

#include "platform/FileSystemDetail.h"

#include <dirent.h>
#include <sys/random.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <memory>
#include <utility>

namespace sorvel {

namespace {

// statx gives nanoseconds as an unsigned count below one second, so the value fits in the 32-bit
// field.
FileTime fromStatx(const struct statx_timestamp& t) {
    return FileTime{t.tv_sec, static_cast<std::int32_t>(t.tv_nsec)};
}

// Only regular files, folders and links get a kind of their own; fifos, sockets and devices all
// become Other.
EntryKind kindFromMode(std::uint32_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

// What the listing alone tells of an entry: its kind.
void describeFromListing(EntryInfo& entry, unsigned char type) {
    entry.kind = type == DT_DIR   ? EntryKind::Folder
                 : type == DT_LNK ? EntryKind::Link
                 : type == DT_REG ? EntryKind::File
                                  : EntryKind::Other;
    // Only the folder flag is known without a stat; the read-only flag and the permission bits
    // stay clear.
    entry.attributes = entry.kind == EntryKind::Folder ? AttrFolder : 0;
    // Times, ids and size are zeroed, so nothing is left over from an earlier entry held in the
    // same EntryInfo.
    entry.creationTime = entry.lastAccessTime = entry.lastWriteTime = FileTime{};
    entry.device = entry.inode = entry.size = 0;
}

struct timespec toTimespec(const FileTime& t) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(t.seconds);
    ts.tv_nsec = t.nanoseconds;
    return ts;
}

}  // namespace

namespace detail {

// AT_SYMLINK_NOFOLLOW describes a link itself rather than its target, and AT_NO_AUTOMOUNT keeps an
// automount point from being mounted just because it was looked at.
Status statEntry(int dirFd, const char* name, EntryInfo& info) {
    struct statx stx;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                &stx) != 0) {
        return Status::failure(errno);
    }
    info.kind = kindFromMode(stx.stx_mode);
    info.attributes = attributesFromMode(stx.stx_mode);
    // Where the file system reports no birth time, STATX_BTIME is missing from stx_mask and the
    // creation time stays zero.
    info.creationTime = (stx.stx_mask & STATX_BTIME) ? fromStatx(stx.stx_btime) : FileTime{};
    info.lastAccessTime = fromStatx(stx.stx_atime);
    info.lastWriteTime = fromStatx(stx.stx_mtime);
    // Packs the major number into the high 32 bits and the minor into the low ones: device 8:1
    // becomes 0x0000000800000001. mountDevicesBelow packs the same way, so the values compare.
    info.device = (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    info.inode = stx.stx_ino;
    info.size = stx.stx_size;
    return Status::success();
}

// Temporary names are short whatever the destination name is, so they always
// fit, and hidden, so that a file manager does not show them while a copy runs.
// The process id, then 16 hex digits that no copy repeats: a name a file of
// the source could only have by chance, and one the sweep and the orphan pass
// still check against the source before they touch it.
std::string temporaryName() {
    // The seed is drawn once per process. When getrandom cannot give all eight bytes at once, it
    // is derived from the current time instead.
    static const std::uint64_t seed = [] {
        std::uint64_t value = 0;
        if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value)
            value = static_cast<std::uint64_t>(::time(nullptr)) * 0x9e3779b97f4a7c15ull;
        return value;
    }();
    // The atomic counter lets several threads ask for names at the same time without two of them
    // getting the same counter value.
    static std::atomic<std::uint64_t> counter{0};
    // A step of splitmix64: every counter value gives another name.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    char digits[17];
    // %016llx pads to exactly 16 lower-case digits, which is the form temporaryOwner accepts.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(z));
    // The process id is asked every time: a forked child is another process.
    return ".sorvel-" + std::to_string(::getpid()) + "-" + digits + ".tmp";
}

// Creates a new temporary file in a folder; gives its name and handle.
int createTemporary(int dirFd, std::string& name, mode_t mode) {
    // Up to 100 names are tried. Only EEXIST moves on to another name; any other failure returns
    // -1 with errno from openat. O_EXCL means an existing file is never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName();
        int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 taken names, the caller sees EEXIST in errno, just as if openat had set it.
    errno = EEXIST;
    return -1;
}

// Trailing slashes are dropped first, then the part after the last slash becomes the name. "a/b/"
// gives parent "a" and name "b"; "/x" gives "/" and "x"; "x" gives "." and "x"; "/" gives "/" and
// an empty name.
ParentAndName::ParentAndName(const std::string& path) {
    std::string_view view(path);
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    size_t slash = view.rfind('/');
    std::string parent = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : std::string(view.substr(0, slash));
    name = std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
    status = Folder::open(parent, folder);
}

}  // namespace detail

using detail::ParentAndName;
using detail::statEntry;

std::uint32_t attributesFromMode(std::uint32_t mode) {
    // Permission bits sit from bit 16 up, with the flags below them. Mode 0444 adds AttrReadOnly
    // because the owner cannot write, while 0644 does not. Links are never marked read-only.
    std::uint32_t attributes = (mode & 07777u) << 16;
    if (S_ISDIR(mode))
        attributes |= AttrFolder;
    if (S_ISLNK(mode))
        attributes |= AttrLink;
    if (!S_ISLNK(mode) && !(mode & S_IWUSR))
        attributes |= AttrReadOnly;
    return attributes;
}

std::uint32_t permissionsFromAttributes(std::uint32_t attributes) {
    // Works back from attributesFromMode, and the read-only flag overrides the stored owner-write
    // bit: 0444 without AttrReadOnly gives 0644.
    std::uint32_t permissions = (attributes >> 16) & 07777u;
    if (attributes & AttrReadOnly) {
        permissions &= ~static_cast<std::uint32_t>(S_IWUSR);
    } else {
        permissions |= S_IWUSR;
    }
    return permissions;
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The moved-from Folder is left holding -1, so its destructor closes nothing and the handle is
// closed only once.
Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Self-assignment is skipped, because closing first would lose the very handle being kept.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Status Folder::open(const std::string& path, Folder& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno);
    // Move-assigning closes any handle out already held.
    out = Folder(fd);
    return Status::success();
}

Status Folder::openAt(const Folder& parent, const char* name, Folder& out) {
    // With O_NOFOLLOW, a name that is a link fails with ELOOP instead of opening the folder it
    // points to.
    int fd = ::openat(parent.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno);
    out = Folder(fd);
    return Status::success();
}

Status Folder::openParent(const Folder& folder, Folder& out) {
    // An O_PATH handle can serve as the base of later *at calls, but it cannot be listed.
    int fd = ::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno);
    out = Folder(fd);
    return Status::success();
}

Status Folder::duplicate(const Folder& folder, Folder& out) {
    // Opening "." through the handle gives a new open file with its own listing position. A dup
    // would share that position instead.
    int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure(errno);
    out = Folder(fd);
    return Status::success();
}

// The reader borrows the folder's handle and never closes it, so the Folder must outlive the
// reader. Reading also moves that handle's listing position.
FolderReader::FolderReader(const Folder& folder, bool describe)
    : fd_(folder.fd()), describe_(describe) {
    if (fd_ >= 0)
        buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
}

FolderReader::~FolderReader() = default;

// Returns one entry per call from the buffered batch and refills the batch when it runs out. Once
// the listing has ended or failed, every later call returns Error, because the buffer is gone.
FolderReader::Result FolderReader::next(EntryInfo& entry, bool describeFiles) {
    if (!buffer_)
        return Result::Error;
    for (;;) {
        if (position_ >= filled_) {
            ssize_t n = ::getdents64(fd_, buffer_.get(), BufferSize);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int error = n < 0 ? errno : 0;
                buffer_.reset();  // the listing is over either way
                // errno carries the read's error to the caller that gets Error, and it is 0 when
                // End is returned.
                errno = error;
                return n == 0 ? Result::End : Result::Error;
            }
            filled_ = static_cast<std::size_t>(n);
            position_ = 0;
        }
        auto* d = reinterpret_cast<struct dirent64*>(buffer_.get() + position_);
        // Records vary in length, so each record's d_reclen gives the step to the next one.
        position_ += d->d_reclen;
        entry.name = d->d_name;
        // The listing's kind is enough when describing is off, or when only folders are described
        // and this entry is not one. DT_UNKNOWN always goes to statEntry, since the listing gave
        // no kind.
        if ((!describe_ || (!describeFiles && d->d_type != DT_DIR)) && d->d_type != DT_UNKNOWN) {
            describeFromListing(entry, d->d_type);
            return Result::Entry;
        }
        Status status = statEntry(fd_, d->d_name, entry);
        if (status.ok())
            return Result::Entry;
        if (status.error() == ENOENT)
            continue;  // gone since the folder was read
        // Listed but not describable (no search right on the folder): keep the
        // kind the listing gave, so that what follows fails visibly.
        describeFromListing(entry, d->d_type);
        return Result::Entry;
    }
}

// Fills entries in listing order after clearing them. If the listing fails partway, the entries
// read so far remain.
Status listFolder(const std::string& path, std::vector<EntryInfo>& entries) {
    entries.clear();
    Folder folder;
    if (Status s = Folder::open(path, folder); !s)
        return s;
    FolderReader reader(folder);
    EntryInfo entry;
    for (;;) {
        switch (reader.next(entry)) {
            case FolderReader::Result::Entry:
                entries.push_back(entry);
                break;
            case FolderReader::Result::End:
                return Status::success();
            case FolderReader::Result::Error:
                return Status::failure(errno);
        }
    }
}

Status lookupEntry(const std::string& path, EntryInfo& info) {
    // statEntry sets no name, so any left-over name is cleared. The path is resolved from the
    // working folder, and a final link is not followed.
    info.name.clear();
    return statEntry(AT_FDCWD, path.c_str(), info);
}

Status lookupEntryAt(const Folder& folder, const char* name, EntryInfo& info) {
    return statEntry(folder.fd(), name, info);
}

Status describeFolder(const Folder& folder, EntryInfo& info) {
    info.name.clear();
    struct statx stx;
    // An empty path with AT_EMPTY_PATH describes the folder behind the handle itself.
    if (::statx(folder.fd(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) != 0) {
        return Status::failure(errno);
    }
    info.kind = kindFromMode(stx.stx_mode);
    info.attributes = attributesFromMode(stx.stx_mode);
    info.device = (static_cast<std::uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
    info.inode = stx.stx_ino;
    // Where the file system does not report the mount-root attribute, the folder is taken to be a
    // mount root.
    info.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
                     (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return Status::success();
}

namespace {

// A mount point as the table of mounts writes it: space, tab, newline and
// backslash as three octal digits after a backslash.
std::string unescapeMountPoint(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so "my\040disk" becomes "my
        // disk"; any other backslash is kept as it is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                path.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                                 (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        path.push_back(text[i]);
    }
    return path;
}

}  // namespace

std::vector<std::uint64_t> mountDevicesBelow(const std::string& realFolder) {
    std::vector<std::uint64_t> devices;
    std::string table;
    {
        // The whole table is read before parsing, since a line may be split across two reads. If
        // /proc/self/mountinfo cannot be opened, the list is empty.
        const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return devices;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            table.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    std::string_view rest(table);
    // The prefix ends in a slash, so /data matches /data and /data/x but not /database. For "/",
    // every mount point matches.
    const std::string prefix = realFolder == "/" ? std::string("/") : realFolder + "/";
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // id parent major:minor root mount-point ...
        std::string_view fields[5];
        for (std::string_view& field : fields) {
            const std::size_t space = line.find(' ');
            field = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        // fields[4] is the mount point as the table escapes it, so it is unescaped before it is
        // compared.
        const std::string point = unescapeMountPoint(fields[4]);
        if (point != realFolder && !point.starts_with(prefix))
            continue;
        unsigned major = 0;
        unsigned minor = 0;
        // A device field that does not parse as major:minor adds nothing.
        if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &major, &minor) == 2)
            devices.push_back((static_cast<std::uint64_t>(major) << 32) | minor);
    }
    return devices;
}

Status syncFileSystem(const Folder& folder) {
    // syncfs flushes the whole file system that holds the folder, not only the folder.
    return ::syncfs(folder.fd()) == 0 ? Status::success() : Status::failure(errno);
}

std::string realPathOf(const Folder& folder) {
    // The /proc link for the handle names the folder's current path. A result that is empty, may
    // have been cut off at the buffer size, or does not start with a slash gives an empty string.
    const std::string self = "/proc/self/fd/" + std::to_string(folder.fd());
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(self.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/')
        return std::string();
    path.resize(static_cast<std::size_t>(n));
    return path;
}

Status createFolder(const std::string& path, std::uint32_t permissions) {
    // permissions is passed as the mode, so the process umask still removes bits from it.
    if (::mkdir(path.c_str(), permissions) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status createFolderAt(const Folder& folder, const char* name, std::uint32_t permissions) {
    if (::mkdirat(folder.fd(), name, permissions) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status setAttributesAt(const Folder& folder, const char* name, std::uint32_t attributes) {
    // Permissions come from the attributes, where the read-only flag decides the owner-write bit.
    if (::fchmodat(folder.fd(), name, permissionsFromAttributes(attributes), AT_SYMLINK_NOFOLLOW) !=
        0) {
        // A link has no permissions of its own to set.
        return errno == EOPNOTSUPP ? Status::success() : Status::failure(errno);
    }
    return Status::success();
}

Status setAttributes(const std::string& path, std::uint32_t attributes) {
    ParentAndName at(path);
    if (!at.status)
        return at.status;
    return setAttributesAt(at.folder, at.name.c_str(), attributes);
}

Status setTimesAt(const Folder& folder, const char* name, const FileTime& lastAccess,
                  const FileTime& lastWrite) {
    // Both times are set exactly, to the nanosecond, and on a link it is the link itself that gets
    // them.
    struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (::utimensat(folder.fd(), name, times, AT_SYMLINK_NOFOLLOW) != 0) {
        return Status::failure(errno);
    }
    return Status::success();
}

Status setTimes(const std::string& path, const FileTime& lastAccess, const FileTime& lastWrite) {
    struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return Status::failure(errno);
    }
    return Status::success();
}

Status deleteFileAt(const Folder& folder, const char* name) {
    // Without AT_REMOVEDIR, unlinkat fails on a folder; removeFolderAt handles folders.
    if (::unlinkat(folder.fd(), name, 0) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status deleteFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return Status::failure(errno);
    return Status::success();
}

// Reads a settings file. Only a regular file is read (a link to one counts),
// never more than the largest valid file, and never waiting: a fifo or a
// device of that name would otherwise hold up start-up for ever or read
// without end.
std::string readRegularFile(const std::string& path, std::size_t limit, int& error) {
    error = 0;
    std::string bytes;
    struct stat st;
    // stat follows links, so a link to a regular file passes this check.
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return bytes;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return bytes;
    }
    // O_NONBLOCK keeps open from waiting on a fifo swapped in after the stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return bytes;
    }
    // It may have been replaced since it was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat is reported as EINVAL too, not with its own errno.
        error = EINVAL;
        ::close(fd);
        return bytes;
    }
    char buffer[64 * 1024];
    // At most limit bytes are returned, and a longer file is cut off without an error. After a
    // read error, the bytes read before it are still returned.
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string errorReason(int error) {
    // Zero and negative values give an empty text. Otherwise the reason comes with a leading space
    // and parentheses, ready to be appended to a message.
    if (error <= 0)
        return {};
    char buffer[256];
    // The GNU strerror_r: the text may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return std::string(" (") + text + ")";
}

Status moveEntryAt(const Folder& from, const char* name, const Folder& to, const char* newName) {
    // With RENAME_NOREPLACE, an existing entry under the new name gives EEXIST instead of being
    // replaced.
    if (::renameat2(from.fd(), name, to.fd(), newName, RENAME_NOREPLACE) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status removeFolderAt(const Folder& folder, const char* name) {
    if (::unlinkat(folder.fd(), name, AT_REMOVEDIR) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status removeFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0)
        return Status::failure(errno);
    return Status::success();
}

Status makeSurePathExists(const std::string& path) {
    // Makes each leading part up to a slash, then the whole path: "/a/b/c" tries "/a", "/a/b" and
    // "/a/b/c", passing over levels that already exist. An empty path makes nothing and fails in
    // the stat below.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string level = path.substr(0, pos);
        // Mode 0777 leaves the final permissions to the umask.
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return Status::failure(errno);
    }
    struct stat st;
    // EEXIST from mkdir does not prove the entry is a folder, so the final stat catches a last
    // level that is a file, or a link to something other than a folder.
    if (::stat(path.c_str(), &st) != 0)
        return Status::failure(errno);
    return S_ISDIR(st.st_mode) ? Status::success() : Status::failure(ENOTDIR);
}

namespace {

// The process id in a temporary file's name, or 0 when the name is not one:
// ".sorvel-", the id, "-", 16 lower-case hex digits, ".tmp".
pid_t temporaryOwner(std::string_view name) {
    constexpr std::string_view prefix = ".sorvel-";
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t RandomDigits = 16;
    // ".sorvel-1234-0123456789abcdef.tmp" gives 1234. Upper-case hex, a missing dash, or a random
    // part that is not exactly 16 digits gives 0.
    if (!name.starts_with(prefix) || !name.ends_with(suffix))
        return 0;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The first dash ends the id, and at most 9 digits are allowed, so the decimal parse below
    // stays within the range of pid_t.
    std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
        name.size() - dash - 1 != RandomDigits)
        return 0;
    const std::string_view id = name.substr(0, dash);
    if (id.find_first_not_of("0123456789") != std::string_view::npos ||
        name.substr(dash + 1).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return 0;
    pid_t pid = 0;
    for (char c : id)
        pid = pid * 10 + (c - '0');
    return pid;
}

}  // namespace

bool isTemporaryName(std::string_view name) {
    return temporaryOwner(name) > 0;
}

bool isLiveTemporary(std::string_view name) {
    const pid_t owner = temporaryOwner(name);
    // kill with signal 0 only checks whether the process exists. Success, or EPERM when the
    // process belongs to another user, counts the owner as still running.
    return owner > 0 && (owner == ::getpid() || ::kill(owner, 0) == 0 || errno == EPERM);
}

bool removeIfStaleTemporary(const Folder& folder, const EntryInfo& entry, const Folder* source) {
    const pid_t owner = temporaryOwner(entry.name);
    // Never removes folders, other kinds of entries, or this process's own temporaries, which may
    // still be in use.
    if (owner <= 0 || owner == ::getpid() ||
        (entry.kind != EntryKind::File && entry.kind != EntryKind::Link))
        return false;
    // A file of the source by that name is a copy, not ours to tidy.
    struct stat twin;
    // Any fstatat failure other than ENOENT also keeps the entry, because the source could not be
    // checked.
    if (source != nullptr &&
        (::fstatat(source->fd(), entry.name.c_str(), &twin, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT))
        return false;
    // A process that no longer exists cannot finish its copy.
    return !isLiveTemporary(entry.name) && ::unlinkat(folder.fd(), entry.name.c_str(), 0) == 0;
}

std::string folderOfPath(std::string_view path) {
    // Returns everything before the last slash: "/a/b" gives "/a", "/a" gives "", and a name with
    // no slash also gives "".
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    // A slash is added only when folder is empty or does not end in one: ("/", "x") gives "/x",
    // and ("", "x") gives "/x" too.
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace sorvel

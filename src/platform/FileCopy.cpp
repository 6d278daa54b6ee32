#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/FileSystemDetail.h"

// Copying files and links, and replacing a file's contents, always through a
// file that is complete before it takes the destination's name.

namespace sorvel {

using detail::createTemporary;
using detail::ParentAndName;
using detail::statEntry;
using detail::temporaryName;

namespace {

mode_t processUmask() {
    // Read once, before any copy thread exists: umask() can only be read by
    // setting it.
    static const mode_t mask = [] {
        mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool isRetryableCopyRangeError(int error) {
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
           error == EBADF || error == EPERM || error == ETXTBSY;
}

// Copies from one offset on, up to length bytes or to the end of the file.
Status copyRange(int from, int to, off_t offset, off_t length, bool& useCopyRange) {
    off_t end = length < 0 ? -1 : offset + length;
    while (end < 0 || offset < end) {
        const std::size_t want =
            end < 0 ? std::size_t{1} << 30 : static_cast<std::size_t>(std::min<off_t>(end - offset, off_t{1} << 30));
        if (useCopyRange) {
            off_t in = offset;
            off_t out = offset;
            ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
            if (n > 0) {
                offset += n;
                continue;
            }
            if (n == 0)
                return Status::success();
            if (errno == EINTR)
                continue;
            if (!isRetryableCopyRangeError(errno))
                return Status::failure(errno);
            useCopyRange = false;  // go on with plain reads from where it stopped
        }
        static thread_local char buffer[256 * 1024];
        ssize_t n = ::pread(from, buffer, std::min(sizeof buffer, want), offset);
        if (n == 0)
            return Status::success();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure(errno);
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(to, buffer + done, static_cast<size_t>(n - done), offset + done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return Status::failure(errno);
            }
            done += w;
        }
        offset += n;
    }
    return Status::success();
}

// Copies the data. A file with holes keeps them: only the parts that hold
// data are copied, and the length is set at the end (where the destination
// file system has no holes, that writes the zeros).
Status copyData(int from, const struct stat& st, int to) {
    bool useCopyRange = true;
    const bool sparse = st.st_blocks * 512 < st.st_size;
    if (!sparse)
        return copyRange(from, to, 0, -1, useCopyRange);
    off_t position = 0;
    while (position < st.st_size) {
        const off_t data = ::lseek(from, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // nothing but a hole up to the end
            // No hole finding here: copy the rest as it is.
            return copyRange(from, to, position, -1, useCopyRange);
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        if (Status copied = copyRange(from, to, data, hole - data, useCopyRange); !copied)
            return copied;
        position = hole;
    }
    if (::ftruncate(to, st.st_size) != 0)
        return Status::failure(errno);
    return Status::success();
}

// Whether a source file is still what it was when its copy began: a copy of
// a file written meanwhile may be torn, and would look up to date.
bool unchangedSince(int in, const struct stat& before) {
    struct stat now;
    return ::fstat(in, &now) == 0 && now.st_size == before.st_size &&
           now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// Data, owner, permissions, then times: the source's last-write time is the
// last thing a copy receives, so a copy cut short by a crash never looks up
// to date and is made again by the next run.
Status fillCopy(int in, const struct stat& st, int out, mode_t createdMode) {
    Status result = copyData(in, st, out);
    if (!result)
        return result;
    if (!unchangedSince(in, st))
        return Status::failure(SourceChanged);
    static const uid_t uid = ::geteuid();
    static const gid_t gid = ::getegid();
    bool ownerChanged = false;
    if (st.st_uid != uid || st.st_gid != gid) {
        // Allowed for root (and for a group the user is in); otherwise the
        // copy belongs to whoever runs Sorvel. A change of owner clears set-id
        // bits, which fchmod then sets.
        ownerChanged = ::fchown(out, st.st_uid, st.st_gid) == 0;
    }
    const mode_t wanted = st.st_mode & 07777;
    if ((ownerChanged || wanted != (createdMode & ~processUmask())) && ::fchmod(out, wanted) != 0) {
        return Status::failure(errno);
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return Status::failure(errno);
    return Status::success();
}

// Opens a regular source file; ELOOP means the source is a link. A special
// file (a fifo, a device) is never opened, and one swapped in at the last
// moment is opened without waiting and refused: a fifo would hold the copy,
// and the run, for ever.
int openSource(int srcDir, const char* srcName, struct stat& st, int& error) {
    if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    int in = ::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        error = errno;
        return -1;
    }
    error = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (error == 0 && ::fcntl(in, F_SETFL, O_RDONLY) != 0)
        error = errno;
    if (error != 0) {
        ::close(in);
        return -1;
    }
    return in;
}

// How a complete unnamed file is given a name: through its handle (allowed
// to root), through /proc (allowed to everyone where /proc is mounted), or not
// at all, and then named temporary files are used instead.
enum class LinkMethod { Handle, Proc, None };
std::atomic<LinkMethod> linkMethod{LinkMethod::Handle};

// An unnamed file in a folder, or -1 where its file system has none.
int openUnnamed(int dirFd, mode_t mode) {
    if (linkMethod.load(std::memory_order_relaxed) == LinkMethod::None)
        return -1;
    return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives an unnamed file a name in a folder; EEXIST when the name is taken,
// ENOSYS when unnamed files cannot be linked here at all.
Status linkUnnamed(int fd, int dirFd, const char* name) {
    if (linkMethod.load(std::memory_order_relaxed) == LinkMethod::Handle) {
        if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
            return Status::success();
        if (errno != ENOENT && errno != EPERM)
            return Status::failure(errno);
        linkMethod.store(LinkMethod::Proc, std::memory_order_relaxed);
    }
    if (linkMethod.load(std::memory_order_relaxed) == LinkMethod::Proc) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW) == 0)
            return Status::success();
        if (errno != ENOENT && errno != EPERM)
            return Status::failure(errno);
        linkMethod.store(LinkMethod::None, std::memory_order_relaxed);
    }
    return Status::failure(ENOSYS);
}

// New files from this size on are made as unnamed files.
constexpr off_t UnnamedCopyMinimum = 256 * 1024;

// Links an unnamed file under a fresh temporary name.
Status linkUnnamedAsTemporary(int fd, int dirFd, std::string& tmp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = temporaryName();
        Status linked = linkUnnamed(fd, dirFd, tmp.c_str());
        if (linked.error() != EEXIST)
            return linked;
    }
    return Status::failure(EEXIST);
}

// Gives a complete temporary file the destination's name. With somewhere to
// keep the old file, the old file is first linked there (so that at every
// moment it has a name, in the versions folder, at its place or both); where
// no link can be made (a file system without hard links, a link refused by
// the system's protection of links), the new file is exchanged with the old
// one, which is then moved there from its temporary name.
int nameOver(int dstDir, const char* tmp, const char* dstName, KeepOld* keep) {
    if (keep != nullptr && keep->folder != nullptr) {
        const int into = keep->folder->fd();
        if (::linkat(dstDir, dstName, into, keep->name, 0) == 0) {
            keep->kept = true;
        } else if (errno == ENOENT) {
            // Nothing there to keep.
        } else if ((errno == EPERM || errno == EMLINK) &&
                   ::renameat2(dstDir, tmp, dstDir, dstName, RENAME_EXCHANGE) == 0) {
            if (::renameat2(dstDir, tmp, into, keep->name, RENAME_NOREPLACE) == 0) {
                keep->kept = true;
            } else {
                ::unlinkat(dstDir, tmp, 0);
            }
            return 0;
        }
    }
    return ::renameat(dstDir, tmp, dstDir, dstName);
}

// Copies into a named temporary file renamed over the destination at the
// end: for file systems without unnamed files.
Status replaceThroughNamedTemporary(int in, const struct stat& st, int dstDir,
                                    const char* dstName, KeepOld* keep) {
    std::string tmp;
    int out = createTemporary(dstDir, tmp, 0600);
    if (out < 0)
        return Status::failure(errno);
    Status result = fillCopy(in, st, out, 0600);
    if (::close(out) != 0 && result.ok())
        result = Status::failure(errno);
    if (result.ok() && nameOver(dstDir, tmp.c_str(), dstName, keep) != 0) {
        result = Status::failure(errno);
    }
    if (!result.ok())
        ::unlinkat(dstDir, tmp.c_str(), 0);
    return result;
}

// Copies into an unnamed file, which takes a name only once it is complete
// and is then renamed over the destination: a crash at any moment leaves the
// old file and nothing else (short of the instant between the two calls).
Status replaceRegular(int srcDir, const char* srcName, int dstDir, const char* dstName,
                      KeepOld* keep) {
    struct stat st;
    int error = 0;
    int in = openSource(srcDir, srcName, st, error);
    if (in < 0)
        return Status::failure(error);
    Status result;
    int out = openUnnamed(dstDir, 0600);
    if (out >= 0) {
        result = fillCopy(in, st, out, 0600);
        std::string tmp;
        if (result.ok())
            result = linkUnnamedAsTemporary(out, dstDir, tmp);
        // Nothing comes between the two calls that name the file: the
        // handle is closed only once the file has its final name.
        if (result.ok() && nameOver(dstDir, tmp.c_str(), dstName, keep) != 0) {
            result = Status::failure(errno);
            ::unlinkat(dstDir, tmp.c_str(), 0);
        }
        ::close(out);
    }
    if (out < 0 || result.error() == ENOSYS) {
        result = ::lseek(in, 0, SEEK_SET) == 0
                     ? replaceThroughNamedTemporary(in, st, dstDir, dstName, keep)
                     : Status::failure(errno);
    }
    ::close(in);
    return result;
}

Status copyLink(int srcDir, const char* srcName, int dstDir, const char* dstName,
                KeepOld* keep) {
    struct stat st;
    if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::failure(errno);
    if (!S_ISLNK(st.st_mode))
        return Status::failure(EINVAL);
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size());
    if (n < 0)
        return Status::failure(errno);
    if (static_cast<size_t>(n) >= target.size())
        return Status::failure(ENAMETOOLONG);
    target.resize(static_cast<size_t>(n));
    std::string tmp;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        tmp = temporaryName();
        error = ::symlinkat(target.c_str(), dstDir, tmp.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0)
        return Status::failure(error);
    (void)::fchownat(dstDir, tmp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dstDir, tmp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        nameOver(dstDir, tmp.c_str(), dstName, keep) != 0) {
        error = errno;
        ::unlinkat(dstDir, tmp.c_str(), 0);
        return Status::failure(error);
    }
    return Status::success();
}

}  // namespace

Status copyFileAt(const Folder& sourceFolder, const char* sourceName,
                  const Folder& destinationFolder, const char* destinationName,
                  ReadOnly readOnly, KeepOld* keep) {
    EntryInfo existing;
    if (statEntry(destinationFolder.fd(), destinationName, existing).ok()) {
        if (existing.kind == EntryKind::Folder)
            return Status::failure(EISDIR);
        if ((existing.attributes & AttrReadOnly) && readOnly == ReadOnly::Refuse)
            return Status::failure(EACCES);
    }
    Status result =
        replaceRegular(sourceFolder.fd(), sourceName, destinationFolder.fd(), destinationName, keep);
    if (result.error() == ELOOP) {
        return copyLink(sourceFolder.fd(), sourceName, destinationFolder.fd(), destinationName,
                        keep);
    }
    return result;
}

Status copyNewFileAt(const Folder& sourceFolder, const char* sourceName,
                     const Folder& destinationFolder, const char* destinationName) {
    struct stat st;
    int error = 0;
    int in = openSource(sourceFolder.fd(), sourceName, st, error);
    if (in < 0) {
        if (error != ELOOP)
            return Status::failure(error);
        return copyLink(sourceFolder.fd(), sourceName, destinationFolder.fd(), destinationName,
                        nullptr);
    }
    const mode_t created = st.st_mode & 0777;
    // An unnamed file costs the file system a few microseconds more per file
    // (it is listed as an orphan until linked), which nearly halves the speed
    // of a first copy of small files. A small file is written quickly under
    // its own name instead, as below; a large one, where a crash is far more
    // likely to fall, takes its name only once complete.
    int out = st.st_size >= UnnamedCopyMinimum ? openUnnamed(destinationFolder.fd(), created) : -1;
    if (out >= 0) {
        Status result = fillCopy(in, st, out, created);
        if (result.ok())
            result = linkUnnamed(out, destinationFolder.fd(), destinationName);
        ::close(out);
        if (result.error() != ENOSYS) {
            ::close(in);
            // Something appeared there meanwhile: replace it the careful way.
            if (result.error() == EEXIST) {
                return copyFileAt(sourceFolder, sourceName, destinationFolder, destinationName);
            }
            return result;
        }
        if (::lseek(in, 0, SEEK_SET) != 0) {
            error = errno;
            ::close(in);
            return Status::failure(error);
        }
    }
    // Under its own name: a source written in the last few seconds could have
    // a last-write time that a half-made copy would match, so such a file
    // goes the careful way.
    if (st.st_mtim.tv_sec > static_cast<time_t>(std::time(nullptr)) - 4) {
        ::close(in);
        return copyFileAt(sourceFolder, sourceName, destinationFolder, destinationName);
    }
    // Nothing to keep at the destination: the copy is made under its own name.
    out = ::openat(destinationFolder.fd(), destinationName,
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, created);
    if (out < 0) {
        error = errno;
        ::close(in);
        if (error == EEXIST) {
            return copyFileAt(sourceFolder, sourceName, destinationFolder, destinationName);
        }
        return Status::failure(error);
    }
    Status result = fillCopy(in, st, out, created);
    ::close(in);
    if (::close(out) != 0 && result.ok())
        result = Status::failure(errno);
    if (!result.ok())
        ::unlinkat(destinationFolder.fd(), destinationName, 0);
    return result;
}

Status copyToFreeNameAt(const Folder& sourceFolder, const char* sourceName,
                        const Folder& destinationFolder, const char* destinationName) {
    const std::string tmp = temporaryName();
    Status result = copyNewFileAt(sourceFolder, sourceName, destinationFolder, tmp.c_str());
    if (!result.ok())
        return result;
    if (::renameat2(destinationFolder.fd(), tmp.c_str(), destinationFolder.fd(), destinationName,
                    RENAME_NOREPLACE) != 0) {
        result = Status::failure(errno);
        ::unlinkat(destinationFolder.fd(), tmp.c_str(), 0);
    }
    return result;
}

Status copyFile(const std::string& source, const std::string& destination) {
    ParentAndName from(source);
    if (!from.status)
        return from.status;
    ParentAndName to(destination);
    if (!to.status)
        return to.status;
    return copyFileAt(from.folder, from.name.c_str(), to.folder, to.name.c_str());
}

std::string regularFileBehind(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real && ::lstat(real.get(), &st) == 0 && S_ISREG(st.st_mode))
        return real.get();
    return path;
}

ReplaceResult replaceFileContents(const std::string& linkOrPath, std::string_view contents) {
    // A link to the file is written through: the file it names gets the new
    // contents, and the link stays a link.
    ParentAndName at(regularFileBehind(linkOrPath));
    if (!at.status)
        return ReplaceResult::CannotCreate;
    std::string tmp;
    int fd = createTemporary(at.folder.fd(), tmp, 0666);
    if (fd < 0)
        return ReplaceResult::CannotCreate;
    bool ok = true;
    for (size_t done = 0; ok && done < contents.size();) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::renameat(at.folder.fd(), tmp.c_str(), at.folder.fd(), at.name.c_str()) != 0) {
        int error = errno;
        ::unlinkat(at.folder.fd(), tmp.c_str(), 0);
        return error == EISDIR ? ReplaceResult::CannotCreate : ReplaceResult::WriteFailed;
    }
    if (!ok) {
        ::unlinkat(at.folder.fd(), tmp.c_str(), 0);
        return ReplaceResult::WriteFailed;
    }
    return ReplaceResult::Written;
}

}  // namespace sorvel

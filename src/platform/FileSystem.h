#pragma once

// The file layer the engine works on. Entries are described by an attribute
// word and three times, the way the engine compares and copies them:
//
//   bit 0x10   folder
//   bit 0x01   read-only (the owner write bit is clear)
//   bit 0x400  symbolic link
//   bits 16-27 the permission bits (mode & 07777)
//
// Links are never followed below a folder the user named: a link is listed,
// copied, compared and deleted as the link itself. Functions ending in "At"
// work relative to an open folder handle, so that a walk costs one folder read
// per folder and one metadata look-up per entry instead of re-resolving whole
// paths.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace sorvel {

constexpr std::uint32_t AttrReadOnly = 0x01;
constexpr std::uint32_t AttrFolder = 0x10;
constexpr std::uint32_t AttrLink = 0x400;

struct FileTime {
    std::int64_t seconds = 0;      // since 1970-01-01 00:00:00 UTC
    std::int32_t nanoseconds = 0;  // 0 to 999,999,999
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

enum class EntryKind { File, Folder, Link, Other };

struct EntryInfo {
    std::string name;  // without path; empty for a look-up by path
    EntryKind kind = EntryKind::Other;
    std::uint32_t attributes = 0;
    FileTime creationTime;  // zero where the file system does not keep it
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;  // bytes; 0 for what the listing alone describes
    // Set by describeFolder: the folder is the root of a mount (a bind mount
    // shows a folder a second time only this way); true where the system
    // cannot tell.
    bool mountRoot = false;
};

// Attribute word of a mode as given by stat.
std::uint32_t attributesFromMode(std::uint32_t mode);
// Permission bits an attribute word stands for: the stored bits, with the
// owner write bit cleared exactly when the read-only bit is set.
std::uint32_t permissionsFromAttributes(std::uint32_t attributes);

// An open folder handle. Moves, closes on destruction.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens a folder the user named; a link to a folder is followed here.
    static Status open(const std::string& path, Folder& out);
    // Opens a folder below an open one; never follows a link.
    static Status openAt(const Folder& parent, const char* name, Folder& out);
    // Opens the folder above an open one, only to tell what it is (it cannot
    // be listed); needs no read right on it.
    static Status openParent(const Folder& folder, Folder& out);
    // A second handle to the same open folder, read from its start.
    static Status duplicate(const Folder& folder, Folder& out);

    bool isOpen() const { return fd_ >= 0; }
    // The handle, or -1 when not open (every "At" call then fails cleanly).
    int fd() const { return fd_; }

private:
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Reads the entries of an open folder, "." and ".." included, with each
// entry's attribute word and times, from the handle's position (a freshly
// opened folder is read from its start; each folder is read once). next()
// gives Entry, End, or Error when the listing cannot go on (the walk then
// ends; no entry is visited twice). The folder must outlive the reader.
class FolderReader {
public:
    enum class Result { Entry, End, Error };

    // With describe off, entries carry their name and kind only (attributes
    // hold just the folder bit, times stay zero): a walk that needs no more
    // saves one look-up per entry.
    explicit FolderReader(const Folder& folder, bool describe = true);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    Result next(EntryInfo& entry) { return next(entry, true); }
    // With describe on and describeFiles off, only folders (and entries whose
    // kind the listing does not tell) are described; the others carry their
    // name and kind, to be looked up later.
    Result next(EntryInfo& entry, bool describeFiles);

private:
    static constexpr std::size_t BufferSize = 32 * 1024;
    int fd_ = -1;
    bool describe_ = true;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
};

// Whole listing of a folder by path, "." and ".." included.
Status listFolder(const std::string& path, std::vector<EntryInfo>& entries);

// Looks up one entry without following a final link.
Status lookupEntry(const std::string& path, EntryInfo& info);
Status lookupEntryAt(const Folder& folder, const char* name, EntryInfo& info);

// Describes an open folder itself (what it is, not the link that led to it).
Status describeFolder(const Folder& folder, EntryInfo& info);

// Creates one folder level. Fails with EEXIST when any entry of that name exists.
Status createFolder(const std::string& path, std::uint32_t permissions = 0777);
Status createFolderAt(const Folder& folder, const char* name, std::uint32_t permissions = 0777);

// Copies a file or link over the destination entry, which may exist. The data
// go into a new file in the destination folder, which takes the source's
// permission bits, owner where allowed and times, and takes the destination's
// name only once complete: the old destination stays whole until then, and a
// crash leaves no partial file behind (unnamed files; where the file system
// has none, a hidden temporary file). Fails (EISDIR) on a destination folder
// and, unless told to replace it, (EACCES) on a read-only destination, even
// for root. The old file is replaced, never changed: another hard link to it
// keeps its contents and mode. A link is copied as a link with the same target.
// The error of a copy whose source changed (size or last-write time) while
// it was read: the copy is dropped, never given the destination's name.
constexpr int SourceChanged = -2;
enum class ReadOnly { Refuse, Replace };
// Where the old file of a replacement is kept: it takes this name in this
// folder before (or, where it cannot be linked, as) the new file takes its
// place, so that at every moment each of the two has a name. kept tells
// whether it was; a replacement whose old file cannot be kept goes ahead.
struct KeepOld {
    const Folder* folder = nullptr;
    const char* name = nullptr;
    bool kept = false;
};
Status copyFile(const std::string& source, const std::string& destination);
Status copyFileAt(const Folder& sourceFolder, const char* sourceName,
                  const Folder& destinationFolder, const char* destinationName,
                  ReadOnly readOnly = ReadOnly::Refuse, KeepOld* keep = nullptr);

// The same for a destination the caller has just found absent. A large file
// is copied into an unnamed file that is linked under the destination's name
// once complete, which never overwrites anything. A small file (or any file
// where the file system has no unnamed files) is made under its own name
// (created exclusively), its last-write time set last, and a failed copy
// removed, so that a copy cut short by a crash never looks up to date and is
// made again by the next run; a source written in the last few seconds, whose
// time such a copy could match, goes through a temporary file instead.
Status copyNewFileAt(const Folder& sourceFolder, const char* sourceName,
                     const Folder& destinationFolder, const char* destinationName);

// The same for a name where nothing is to be overwritten: the copy is made
// under a temporary name and takes its own only when nothing else has taken
// it meanwhile (EEXIST otherwise, and nothing is left behind).
Status copyToFreeNameAt(const Folder& sourceFolder, const char* sourceName,
                        const Folder& destinationFolder, const char* destinationName);

Status setAttributes(const std::string& path, std::uint32_t attributes);
Status setAttributesAt(const Folder& folder, const char* name, std::uint32_t attributes);
// Sets last access and last write; the creation time cannot be set here.
Status setTimes(const std::string& path, const FileTime& lastAccess, const FileTime& lastWrite);
Status setTimesAt(const Folder& folder, const char* name, const FileTime& lastAccess,
                  const FileTime& lastWrite);

// Deletes a file or a link (never what a link points to).
Status deleteFile(const std::string& path);
// True for the names of the temporary files copies are made in.
bool isTemporaryName(std::string_view name);
// True for the temporary file of a copy whose process still runs (this one
// included): a copy in progress, not a file to tidy away.
bool isLiveTemporary(std::string_view name);
// Deletes an entry of a folder's listing when it is the temporary file of a
// copy whose process ended before the copy did (a crash, a kill); true when
// it was removed. Files of processes still running are left alone, and so is
// a name the source folder, when given, holds too.
bool removeIfStaleTemporary(const Folder& folder, const EntryInfo& entry, const Folder* source);
Status deleteFileAt(const Folder& folder, const char* name);
// Moves an entry (a whole folder in one step) to another folder of the same
// file system, never over an entry there (EEXIST); EXDEV across file systems.
Status moveEntryAt(const Folder& from, const char* name, const Folder& to, const char* newName);
// Removes an empty folder.
Status removeFolder(const std::string& path);
Status removeFolderAt(const Folder& folder, const char* name);

// The devices of the mounts at or below a folder (given as a real path, with
// no link in it), from the system's table of mounts.
std::vector<std::uint64_t> mountDevicesBelow(const std::string& realFolder);
// The path an open folder has now, without links; "" when it cannot be told.
std::string realPathOf(const Folder& folder);

// Reads a regular file whole, at most limit bytes of it, never waiting (a
// fifo or a device of that name is refused, EINVAL); error is 0 or why the
// reading failed or stopped.
std::string readRegularFile(const std::string& path, std::size_t limit, int& error);

// Writes everything waiting for the file system that holds a folder to disk.
Status syncFileSystem(const Folder& folder);

// Creates every missing level of a folder path.
Status makeSurePathExists(const std::string& path);

// The folder part of a path, cut at its last '/'; "" when there is none.
std::string folderOfPath(std::string_view path);
// Joins a folder and a name with exactly one '/'.
std::string joinPath(std::string_view folder, std::string_view name);

// Replaces a file with new contents: written to a temporary file beside it,
// flushed to disk, then renamed over the old file, so that a crash or a full
// disk never leaves a half-written file. A link is written through: the file
// it names is replaced, and the link stays.
enum class ReplaceResult { Written, CannotCreate, WriteFailed };
// The regular file a link names, for writing through the link; the path
// itself when it is not a link to a regular file (a link to a device or a
// fifo is replaced, never written through).
std::string regularFileBehind(const std::string& path);
ReplaceResult replaceFileContents(const std::string& path, std::string_view contents);

}  // namespace sorvel

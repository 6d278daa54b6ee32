/*
 * Exercises the platform file layer on real files in temporary folders. It covers the mapping
 * between POSIX modes and the attribute word, folder listing, copying of data, permissions and
 * times, links, folder creation and removal, setting attributes and times, whole-file replacement,
 * and path helpers. Each operation returns a result whose ok() and error() carry an errno value.
 * The tests check both that code and that no stray file is left behind. Tests that need a tmpfs
 * mount are skipped when it cannot be made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::exists;
using test::modeOf;
using test::namesIn;
using test::readFile;
using test::TempFolder;
using test::writeFile;

TEST(AttributeWordTest, ModesMapToAttributeWordsAndBack) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t attributes;
    } cases[] = {
        {S_IFREG | 0644, (0644u << 16)},
        {S_IFREG | 0444, (0444u << 16) | AttrReadOnly},
        {S_IFREG | 04755, (04755u << 16)},
        {S_IFDIR | 0755, (0755u << 16) | AttrFolder},
        {S_IFDIR | 0555, (0555u << 16) | AttrFolder | AttrReadOnly},
        {S_IFLNK | 0777, (0777u << 16) | AttrLink},
    };
    // The permission bits, set-id bits included, sit in the upper 16 bits. AttrReadOnly is added
    // when the owner write bit is clear, so 0444 and 0555 are read-only but 0644 and 04755 are
    // not. A folder adds AttrFolder and a link adds AttrLink.
    for (const Case& c : cases) {
        EXPECT_EQ(attributesFromMode(c.mode), c.attributes) << std::oct << c.mode;
        // Only files and folders are checked on the way back.
        if (!S_ISLNK(c.mode)) {
            EXPECT_EQ(permissionsFromAttributes(c.attributes), c.mode & 07777)
                << std::oct << c.mode;
        }
    }
    // The read-only bit decides the owner write bit whatever the stored bits say.
    EXPECT_EQ(permissionsFromAttributes((0644u << 16) | AttrReadOnly), 0444u);
    // Without the flag the owner write bit is set again, so a stored 0444 comes back as 0644.
    EXPECT_EQ(permissionsFromAttributes(0444u << 16), 0644u);
}

TEST(FileSystemTest, ListingGivesEveryEntryWithKindAttributesAndTimes) {
    TempFolder tmp;
    writeFile(tmp / "f.txt", "x");
    ::chmod((tmp / "f.txt").c_str(), 0444);
    test::makeFolders(tmp / "sub");
    ASSERT_EQ(::symlink("f.txt", (tmp / "link").c_str()), 0);
    test::setWriteTime(tmp / "f.txt", 1000000000, 5);

    std::vector<EntryInfo> entries;
    ASSERT_TRUE(listFolder(tmp.path(), entries).ok());
    // Sorting by name fixes the order: . and .. come first, and link sorts before sub.
    std::sort(entries.begin(), entries.end(),
              [](const EntryInfo& a, const EntryInfo& b) { return a.name < b.name; });
    // The listing includes . and .. as well as the three entries made.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    EXPECT_EQ(entries[2].name, "f.txt");
    EXPECT_EQ(entries[2].kind, EntryKind::File);
    EXPECT_EQ(entries[2].attributes, (0444u << 16) | AttrReadOnly);
    EXPECT_EQ(entries[2].lastWriteTime, (FileTime{1000000000, 5}));
    EXPECT_EQ(entries[3].name, "link");
    // The link is reported as a link, not as the file it points to.
    EXPECT_EQ(entries[3].kind, EntryKind::Link);
    EXPECT_EQ(entries[4].kind, EntryKind::Folder);
    EXPECT_TRUE(entries[4].attributes & AttrFolder);

    EXPECT_EQ(listFolder(tmp / "missing", entries).error(), ENOENT);
}

TEST(FileSystemTest, CopyCarriesDataPermissionsAndTimesAndReplaces) {
    TempFolder tmp;
    // The size is 3 MiB plus 17 bytes, which is no multiple of a power of two, so a copy in
    // power-of-two blocks ends with a partial one. The i*7 byte pattern makes shifted or repeated
    // blocks differ.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(tmp / "a", big);
    ::chmod((tmp / "a").c_str(), 0604);
    test::setWriteTime(tmp / "a", 1234567890, 42);
    // The destination already exists and has to be replaced.
    writeFile(tmp / "b", "old and longer than nothing");

    ASSERT_TRUE(copyFile(tmp / "a", tmp / "b").ok());
    EXPECT_EQ(readFile(tmp / "b"), big);
    EXPECT_EQ(modeOf(tmp / "b") & 07777, 0604u);
    EntryInfo info;
    ASSERT_TRUE(lookupEntry(tmp / "b", info).ok());
    EXPECT_EQ(info.lastWriteTime, (FileTime{1234567890, 42}));
    // No temporary or extra file is left in the folder.
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(FileSystemTest, CopyRefusesReadOnlyOrFolderDestinationEvenForRoot) {
    TempFolder tmp;
    writeFile(tmp / "a", "new");
    writeFile(tmp / "ro", "old");
    ::chmod((tmp / "ro").c_str(), 0444);
    test::makeFolders(tmp / "dir");

    EXPECT_EQ(copyFile(tmp / "a", tmp / "ro").error(), EACCES);
    EXPECT_EQ(readFile(tmp / "ro"), "old");
    // A folder as destination gives EISDIR, and a missing source gives ENOENT.
    EXPECT_EQ(copyFile(tmp / "a", tmp / "dir").error(), EISDIR);
    EXPECT_EQ(copyFile(tmp / "missing", tmp / "x").error(), ENOENT);
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"a", "dir", "ro"}));
}

TEST(FileSystemTest, LinksAreCopiedAndDeletedAsLinks) {
    TempFolder tmp;
    writeFile(tmp / "target", "t");
    ::chmod((tmp / "target").c_str(), 0644);
    ASSERT_EQ(::symlink("target", (tmp / "link").c_str()), 0);
    ASSERT_TRUE(copyFile(tmp / "link", tmp / "copy").ok());
    EXPECT_TRUE(S_ISLNK(modeOf(tmp / "copy")));
    // The copy holds the same relative link text, and in this folder it resolves to target.
    EXPECT_EQ(readFile(tmp / "copy"), "t");
    // Setting attributes on a link leaves its target alone.
    EXPECT_TRUE(setAttributes(tmp / "copy", (0400u << 16) | AttrReadOnly).ok());
    EXPECT_EQ(modeOf(tmp / "target") & 0777, 0644u);
    ASSERT_TRUE(deleteFile(tmp / "copy").ok());
    EXPECT_TRUE(exists(tmp / "target"));
    EXPECT_FALSE(exists(tmp / "copy"));
}

TEST(FileSystemTest, CopyAcrossFileSystemsFallsBackToPlainReads) {
    TempFolder tmp;
    // A separate tmpfs puts the source and the destination on different file systems.
    test::ScopedTmpfs other(tmp / "mnt", "size=1m");
    if (!other.mounted())
        GTEST_SKIP() << other.reason();
    writeFile(tmp / "mnt/a", "across");
    ASSERT_TRUE(copyFile(tmp / "mnt/a", tmp / "b").ok());
    EXPECT_EQ(readFile(tmp / "b"), "across");
}

TEST(FileSystemTest, FolderOperations) {
    TempFolder tmp;
    EXPECT_TRUE(createFolder(tmp / "one").ok());
    // EEXIST is returned both when the folder exists and when a file holds the name.
    EXPECT_EQ(createFolder(tmp / "one").error(), EEXIST);
    writeFile(tmp / "file", "");
    EXPECT_EQ(createFolder(tmp / "file").error(), EEXIST);
    EXPECT_EQ(createFolder(tmp / "no/such").error(), ENOENT);
    writeFile(tmp / "one/inside", "");
    // A folder that still holds a file is not removed.
    EXPECT_FALSE(removeFolder(tmp / "one").ok());
    EXPECT_TRUE(deleteFile(tmp / "one/inside").ok());
    EXPECT_TRUE(removeFolder(tmp / "one").ok());
    // Every missing level is created; the call fails when a level is a file.
    EXPECT_TRUE(makeSurePathExists(tmp / "a/b/c").ok());
    EXPECT_TRUE(exists(tmp / "a/b/c"));
    EXPECT_FALSE(makeSurePathExists(tmp / "file/x").ok());
}

TEST(FileSystemTest, SetAttributesAndTimes) {
    TempFolder tmp;
    writeFile(tmp / "f", "");
    ASSERT_TRUE(setAttributes(tmp / "f", (0640u << 16) | AttrReadOnly).ok());
    EXPECT_EQ(modeOf(tmp / "f") & 07777, 0440u);
    // Access time is given first and write time second, as the lookup below shows.
    ASSERT_TRUE(setTimes(tmp / "f", FileTime{10, 1}, FileTime{20, 2}).ok());
    EntryInfo info;
    ASSERT_TRUE(lookupEntry(tmp / "f", info).ok());
    EXPECT_EQ(info.lastWriteTime, (FileTime{20, 2}));
    EXPECT_EQ(info.lastAccessTime, (FileTime{10, 1}));
    EXPECT_EQ(info.attributes, (0440u << 16) | AttrReadOnly);
}

TEST(FileSystemTest, ReplaceFileContents) {
    TempFolder tmp;
    writeFile(tmp / "f", "a much longer old content");
    EXPECT_EQ(replaceFileContents(tmp / "f", "new"), ReplaceResult::Written);
    EXPECT_EQ(readFile(tmp / "f"), "new");
    // A missing parent or a folder in the way gives CannotCreate.
    EXPECT_EQ(replaceFileContents(tmp / "missing/f", "x"), ReplaceResult::CannotCreate);
    test::makeFolders(tmp / "dir");
    EXPECT_EQ(replaceFileContents(tmp / "dir", "x"), ReplaceResult::CannotCreate);
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"dir", "f"}));
}

TEST(FileSystemTest, ReplaceOnFullDiskKeepsTheOldFile) {
    TempFolder tmp;
    test::ScopedTmpfs small(tmp / "mnt", "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    writeFile(tmp / "mnt/f", "old");
    // 256 KiB cannot fit on the 64 KiB tmpfs; the old file stays and no partial or temporary file
    // remains.
    EXPECT_EQ(replaceFileContents(tmp / "mnt/f", std::string(256 * 1024, 'x')),
              ReplaceResult::WriteFailed);
    EXPECT_EQ(readFile(tmp / "mnt/f"), "old");
    EXPECT_EQ(namesIn(tmp / "mnt"), std::vector<std::string>{"f"});
}

TEST(PathTest, JoinAndFolderOf) {
    struct Case {
        std::string folder, name, joined;
    } joins[] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/", "b", "/b"}, {"", "b", "/b"}};
    for (const Case& c : joins)
        EXPECT_EQ(joinPath(c.folder, c.name), c.joined);

    struct FolderCase {
        std::string module, folder;
    } folders[] = {{"/opt/sorvel/sorvel", "/opt/sorvel"},
                   {"/sorvel", ""},
                   {"sorvel", ""},
                   {"/a b/c/sorvel", "/a b/c"}};
    // The folder is everything before the last slash, so a program at the root or one with no
    // slash gives an empty string.
    for (const FolderCase& c : folders)
        EXPECT_EQ(programFolderOf(c.module), c.folder);
    // programFolder() answers for the running binary, so only that its result is non-empty is
    // checked.
    EXPECT_FALSE(programFolder().empty());
}

}  // namespace
}  // namespace sorvel

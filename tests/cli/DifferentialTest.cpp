/*
 * Checks "mirror --delete-orphans" against "rsync -a --delete" on random trees. For each of three
 * seeds, TreeMaker builds a tree of folders, files and symbolic links, then changes it before each
 * of rounds 1 to 3. After every round both tools copy the source into their own folders.
 * describe() then maps each relative path to its kind, contents or link target, file permission
 * bits and whole-second modification time, and the two maps must be equal. The test is skipped
 * when rsync cannot be run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "cli/Cli.h"
#include "support/TempFolder.h"

namespace sorvel {
namespace {

using test::TempFolder;

// One entry of a tree as the comparison sees it.
struct Described {
    char kind;         // 'd' folder, 'f' file, 'l' link
    std::string data;  // contents or link target
    // Set only for files, so permission bits of folders and links are not compared.
    mode_t mode = 0;
    // Whole seconds only, left 0 for folders; the nanoseconds set by writeRandom are not compared.
    std::int64_t mtime = 0;
    // The map comparison in the test compares entries with this defaulted equality, field by
    // field.
    friend bool operator==(const Described&, const Described&) = default;
};

// gtest prints Described values through this in failure messages. It shows the byte count, not the
// random binary contents.
void PrintTo(const Described& d, std::ostream* os) {
    *os << d.kind << " mode " << std::oct << d.mode << std::dec << " mtime " << d.mtime << " "
        << d.data.size() << " bytes";
}

// Walks the tree depth first. Keys are relative with a leading slash, e.g. "/dir0/file3", starting
// from relative "". lstat describes links themselves rather than their targets.
void describe(const std::string& root, const std::string& relative,
              std::map<std::string, Described>& out) {
    for (const std::string& name : test::namesIn(root + relative)) {
        std::string rel = relative + "/" + name;
        std::string path = root + rel;
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        Described d;
        if (S_ISDIR(st.st_mode)) {
            d.kind = 'd';
            out[rel] = d;
            describe(root, rel, out);
            continue;
        }
        d.mtime = st.st_mtim.tv_sec;
        if (S_ISLNK(st.st_mode)) {
            d.kind = 'l';
            char target[4096];
            // readlink does not add a terminator, so only n bytes are kept; a failure (-1) records
            // an empty target.
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            d.data.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            d.kind = 'f';
            d.mode = st.st_mode & 07777;
            d.data = test::readFile(path);
        }
        out[rel] = d;
    }
}

// Random trees and random changes between runs, never turning a name from a
// file into a folder or back (Sorvel keeps an entry whose name still exists in
// the source, whatever its kind).
class TreeMaker {
public:
    // The seed fixes the whole random sequence, so a given seed rebuilds the same trees and
    // changes.
    TreeMaker(std::string root, unsigned seed) : root_(std::move(root)), random_(seed) {}

    // The root is registered as "" so that root_ + folder gives every folder's path. New folders,
    // files and links go under randomly chosen folders that already exist.
    void create() {
        test::makeFolders(root_);
        folders_.push_back("");
        for (int i = 0; i < 12; ++i)
            addFolder();
        for (int i = 0; i < 80; ++i)
            addFile();
        for (int i = 0; i < 6; ++i)
            addLink();
    }

    // More than two entries means at least two subfolders besides the root.
    void change() {
        for (int i = 0; i < 8; ++i)
            addFile();
        for (int i = 0; i < 8; ++i)
            modifyOrRemove();
        if (folders_.size() > 2)
            renameFolder();
        addFolder();
        addLink();
    }

private:
    // Uniform over 0 to n-1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // The counter is shared by every prefix, so no name is ever reused, for another kind or
    // otherwise.
    std::string fresh(const char* prefix) { return prefix + std::to_string(counter_++); }
    const std::string& someFolder() {
        return folders_[static_cast<size_t>(pick(static_cast<int>(folders_.size())))];
    }

    void addFolder() {
        std::string rel = someFolder() + "/" + fresh("dir");
        ::mkdir((root_ + rel).c_str(), 0755);
        folders_.push_back(rel);
    }

    void writeRandom(const std::string& path) {
        std::string data(static_cast<size_t>(pick(3000)), '\0');
        for (char& c : data)
            c = static_cast<char>(pick(256));
        test::writeFile(path, data);
        static const mode_t modes[] = {0644, 0600, 0444, 0755, 0640};
        ::chmod(path.c_str(), modes[pick(5)]);
        // Times step in multiples of 7 seconds from a fixed base, with random nanoseconds.
        test::setWriteTime(path, 1700000000 + pick(100000) * 7, pick(1000000000));
    }

    void addFile() {
        std::string path = root_ + someFolder() + "/" + fresh("file");
        writeRandom(path);
        files_.push_back(path);
    }

    void addLink() {
        std::string path = root_ + someFolder() + "/" + fresh("link");
        // Half the links point at a name that never exists, so only their target text can be
        // compared.
        std::string target = pick(2) ? "../" + fresh("nowhere") : "/tmp";
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        test::setWriteTime(path, 1700000000 + pick(100000) * 7);
    }

    void modifyOrRemove() {
        if (files_.empty())
            return;
        // files_ keeps the paths from creation time, and renameFolder does not update them. A file
        // under a renamed folder is simply passed over here.
        size_t i = static_cast<size_t>(pick(static_cast<int>(files_.size())));
        if (!test::exists(files_[i]))
            return;  // its folder was renamed
        if (pick(2)) {
            ::unlink(files_[i].c_str());
        } else {
            ::chmod(files_[i].c_str(), 0644);
            writeRandom(files_[i]);
        }
    }

    void renameFolder() {
        // Starts from index 1 so the root is never renamed. The new name keeps the parent part of
        // the path.
        size_t i = 1 + static_cast<size_t>(pick(static_cast<int>(folders_.size()) - 1));
        std::string from = folders_[i];
        std::string to = from.substr(0, from.rfind('/') + 1) + fresh("renamed");
        // On failure folders_ is left unchanged.
        if (::rename((root_ + from).c_str(), (root_ + to).c_str()) != 0)
            return;
        for (std::string& f : folders_) {
            // Matching on from + "/" updates descendants without confusing "/dir1" with "/dir10".
            if (f == from || f.rfind(from + "/", 0) == 0)
                f = to + f.substr(from.size());
        }
    }

    std::string root_;
    std::mt19937 random_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    int counter_ = 0;
};

TEST(DifferentialTest, MirrorWithOrphansMatchesRsyncDelete) {
    if (std::system("rsync --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rsync is not installed (apt-get install -y rsync)";
    }
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempFolder tmp;
        const std::string src = tmp / "src", ours = tmp / "ours", theirs = tmp / "theirs";
        TreeMaker tree(src, seed);
        tree.create();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            if (round > 0)
                tree.change();
            // This calls sorvel::runCli directly, with the temporary folder as the program folder.
            const char* argv[] = {"sorvel-cli", "mirror", "--delete-orphans", src.c_str(),
                                  ours.c_str()};
            std::ostringstream out, err;
            EXPECT_EQ(runCli(5, argv, out, err, tmp.path()), 0) << out.str() << err.str();
            // The trailing slash on the source makes rsync copy its contents, not the folder
            // itself.
            std::string rsync = "rsync -a --delete '" + src + "/' '" + theirs + "/'";
            ASSERT_EQ(std::system(rsync.c_str()), 0);
            std::map<std::string, Described> a, b;
            describe(ours, "", a);
            describe(theirs, "", b);
            // Guards against both sides agreeing on a nearly empty tree; create() alone makes 98
            // entries.
            EXPECT_GT(a.size(), 90u);
            EXPECT_EQ(a, b);
        }
    }
}

}  // namespace
}  // namespace sorvel

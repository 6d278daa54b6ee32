#include "platform/FileSystemClass.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>

namespace sorvel {

namespace {

constexpr long NfsMagic = 0x6969;
constexpr long SmbMagic = 0x517B;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;
constexpr long FuseMagic = 0x65735546;  // sshfs and other FUSE file systems
constexpr long IsoMagic = 0x9660;
constexpr long UdfMagic = 0x15013346;

// The nearest part of path that exists: the path itself, or a parent.
std::string nearestExisting(std::string path) {
    struct stat st;
    while (!path.empty() && ::stat(path.c_str(), &st) != 0) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        path.resize(slash == 0 ? 1 : slash);
    }
    return path.empty() ? "." : path;
}

bool isRemovableDevice(dev_t device) {
    // A partition's own folder has no "removable"; its disk's folder does.
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
    for (const char* relative : {"/removable", "/../removable"}) {
        std::ifstream in(base + relative);
        int flag = 0;
        if (in >> flag)
            return flag == 1;
    }
    return false;
}

}  // namespace

FileSystemClass fileSystemClassOf(const std::string& path) {
    const std::string existing = nearestExisting(path);
    struct statfs fs;
    const long type = ::statfs(existing.c_str(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
    // A CD is removable too, but its own message says more.
    if (type == IsoMagic || type == UdfMagic)
        return FileSystemClass::CdRom;
    // The device before the file system type: a FUSE file system on a USB
    // disk (NTFS, say) is removable, not network.
    struct stat st;
    if (::stat(existing.c_str(), &st) == 0 && isRemovableDevice(st.st_dev))
        return FileSystemClass::Removable;
    if (type == NfsMagic || type == SmbMagic || type == CifsMagic || type == Smb2Magic ||
        type == FuseMagic) {
        return FileSystemClass::Network;
    }
    return FileSystemClass::Fixed;
}

}  // namespace sorvel

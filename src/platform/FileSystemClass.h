#pragma once

#include <string>

namespace sorvel {

// What kind of medium a path lies on, as far as telling the user why a folder
// cannot be made there goes.
enum class FileSystemClass { Fixed, Removable, Network, CdRom };

// The class of the file system holding path, or holding its nearest existing
// parent when path does not exist (yet): NFS, CIFS/SMB and sshfs are network;
// ISO 9660 and UDF are CD-ROM; a file system on a block device the kernel
// marks removable is removable; everything else is fixed.
FileSystemClass fileSystemClassOf(const std::string& path);

}  // namespace sorvel

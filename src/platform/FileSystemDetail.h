#pragma once

// Pieces of the file layer shared by its own source files; not for use
// elsewhere.

#include <sys/types.h>

#include <string>

#include "platform/FileSystem.h"

namespace sorvel::detail {

// Looks up one entry relative to a folder handle, without following a link.
Status statEntry(int dirFd, const char* name, EntryInfo& info);

// A fresh temporary name, and a new file of that name created exclusively in
// a folder; gives its handle (-1 with errno on failure).
std::string temporaryName();
int createTemporary(int dirFd, std::string& name, mode_t mode);

// The folder and the name of a path, with the folder opened, for the
// path-based calls.
struct ParentAndName {
    Folder folder;
    std::string name;
    Status status;

    explicit ParentAndName(const std::string& path);
};

}  // namespace sorvel::detail

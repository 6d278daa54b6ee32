#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// A destination on another machine, written as ssh and rsync write it:
// [user@]host:/absolute/path (host may be an alias of ~/.ssh/config).
struct RemoteTarget {
    std::string host;  // with the user, when one is given
    std::string path;  // absolute
};

// True, with the parts, for a destination of that form. A local path never
// is one: it starts with '/', or has a '/' before any ':'.
bool parseRemoteDestination(std::string_view destination, RemoteTarget& target);
inline bool isRemoteDestination(std::string_view destination) {
    RemoteTarget ignored;
    return parseRemoteDestination(destination, ignored);
}

// A path as one word of a remote shell's command line.
std::string quoted(const std::string& path);

// Runs ssh HOST -- COMMAND... in batch mode (never answering a prompt);
// gives its status, with its error words, and its output lines when asked.
int runSsh(const RemoteTarget& target, const std::string& sshConfig,
           const std::vector<std::string>& command, std::string& words,
           std::vector<std::string>* output = nullptr);

// Whether a remote folder is there, asked with ssh (never answering a
// prompt). A failure carries ssh's own words, and for an unknown or changed
// host key what to do about it.
struct RemoteFolderCheck {
    enum class Result { Folder, Missing, Failed };
    Result result = Result::Failed;
    std::string message;
};
RemoteFolderCheck checkRemoteFolder(const RemoteTarget& target, const std::string& sshConfig);
// Makes a remote folder with every missing level; "" when made, else why not.
std::string createRemoteFolder(const RemoteTarget& target, const std::string& sshConfig);
// The hint for a failure that is a host key.
std::string hostKeyHint(const std::string& sshWords, const std::string& host);

}  // namespace sorvel

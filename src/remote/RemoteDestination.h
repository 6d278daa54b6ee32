#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PassContext.h"
#include "store/ProtectedSet.h"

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

// The line for a remote destination when rsync is not on PATH.
constexpr const char* NeedsRsyncPrefix = "Remote destination needs rsync: ";
// rsync's own error lines are logged after this, and its exit status so.
constexpr const char* RemoteErrorPrefix = "Remote error: ";
constexpr const char* RsyncEndedPrefix = "rsync ended with status ";

// The arguments rsync is run with for a set's source and a remote
// destination (without the program name): the passes' rules in rsync's terms.
std::vector<std::string> rsyncArguments(const PassContext& context, const ProtectedSet& set,
                                        const std::string& source, const std::string& destination,
                                        bool deleteOrphans, const std::string& keptFolder);

// Mirrors the set's source into a remote destination with rsync over ssh,
// logging the passes' own lines for what rsync reports, as it reports it.
void protectRemoteDestination(const PassContext& context, const ProtectedSet& set,
                              const std::string& source, const std::string& destination);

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

// Ends the transfers running now, as the program ends: SIGTERM, then SIGKILL
// for any that has not ended within grace.
void endRemoteTransfers(std::chrono::milliseconds grace = std::chrono::seconds(5));

// rsync's words for its exit statuses.
std::string rsyncStatusText(int status);

}  // namespace sorvel

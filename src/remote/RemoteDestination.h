#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/PassContext.h"
#include "remote/ChildProcess.h"
#include "remote/RemoteShell.h"
#include "store/ProtectedSet.h"

namespace sorvel {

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

// rsync's words for its exit statuses.
std::string rsyncStatusText(int status);

}  // namespace sorvel

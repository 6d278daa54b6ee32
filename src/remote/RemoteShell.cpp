/*
 * Parses host:/path destinations and runs one command at a time on that host through ssh in batch
 * mode, which the folder check and folder creation both build on. runSsh is the only place ssh is
 * started: it adds the options and the optional config file, collects stream 1 lines as error
 * words and stream 0 lines as output, and paths reach the remote shell only through quoted().
 */
#include "remote/RemoteShell.h"

#include "remote/ChildProcess.h"

namespace sorvel {

bool parseRemoteDestination(std::string_view destination, RemoteTarget& target) {
    // The host ends at the first ':', so "user@host:/a:b" keeps "/a:b" as its path; an empty text
    // has no colon and is refused before front() is read.
    const auto colon = destination.find(':');
    if (colon == std::string_view::npos || colon == 0 || destination.front() == '/')
        return false;
    const std::string_view host = destination.substr(0, colon);
    const std::string_view path = destination.substr(colon + 1);
    // A '/' in the host means a path separator came before the colon, as in "./a:b", so the text
    // is local.
    if (host.find('/') != std::string_view::npos || path.empty() || path.front() != '/')
        return false;
    target.host = std::string(host);
    target.path = std::string(path);
    return true;
}

// Single quotes with each ' turned into '\'' (close, escaped quote, reopen): "it's" becomes
// 'it'\''s'.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int runSsh(const RemoteTarget& target, const std::string& sshConfig,
           const std::vector<std::string>& command, std::string& words,
           std::vector<std::string>* output) {
    const std::string ssh = findOnPath("ssh");
    if (ssh.empty()) {
        // 255 is the status ssh gives for its own failures, so callers treat a missing ssh like a
        // failed connection.
        words = "ssh is not installed";
        return 255;
    }
    std::vector<std::string> arguments = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=15"};
    if (!sshConfig.empty()) {
        arguments.push_back("-F");
        arguments.push_back(sshConfig);
    }
    arguments.push_back(target.host);
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    ChildProcess child;
    if (!child.start(ssh, arguments)) {
        words = "ssh could not be started";
        return 255;
    }
    return child.run([&words, output](int stream, std::string line) {
        // Empty error lines are dropped, so words stays empty when nothing was said and callers
        // fall back to the status.
        if (stream == 1 && !line.empty())
            words += (words.empty() ? "" : "\n") + line;
        else if (stream == 0 && output != nullptr)
            output->push_back(std::move(line));
    });
}

std::string hostKeyHint(const std::string& sshWords, const std::string& host) {
    if (sshWords.find("Host key verification failed") == std::string::npos &&
        sshWords.find("host key") == std::string::npos &&
        sshWords.find("HOST IDENTIFICATION HAS CHANGED") == std::string::npos)
        return {};
    return "Connect once with ssh " + host + " in a terminal to accept its key";
}

RemoteFolderCheck checkRemoteFolder(const RemoteTarget& target, const std::string& sshConfig) {
    RemoteFolderCheck check;
    std::string words;
    // ssh hands the command to the remote shell as one line, hence the quoting; test's status 1
    // means not a folder, and any other status, 255 included, is a failure.
    const int status = runSsh(target, sshConfig, {"test", "-d", quoted(target.path)}, words);
    if (status == 0) {
        check.result = RemoteFolderCheck::Result::Folder;
    } else if (status == 1) {
        check.result = RemoteFolderCheck::Result::Missing;
    } else {
        check.message = words.empty() ? "ssh ended with status " + std::to_string(status) : words;
        if (const std::string hint = hostKeyHint(words, target.host); !hint.empty())
            check.message += "\n\n" + hint;
    }
    return check;
}

std::string createRemoteFolder(const RemoteTarget& target, const std::string& sshConfig) {
    std::string words;
    if (runSsh(target, sshConfig, {"mkdir", "-p", "--", quoted(target.path)}, words) == 0)
        return {};
    return words.empty() ? "the folder could not be made" : words;
}

}  // namespace sorvel

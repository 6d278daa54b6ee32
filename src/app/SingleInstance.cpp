/*
 * Keeps one running copy per user and lets later copies reach it. acquire takes an exclusive flock
 * on a per-user lock file; listen, called by the copy holding it, serves a one-line text protocol
 * on a local socket; askFirstToShow and askState send such a line and wait for a one-line reply.
 * Lock and socket live in the runtime folder; when that folder comes back empty, every path is
 * empty, so acquire lets the copy run and the socket side does nothing.
 */
#include "app/SingleInstance.h"

#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace sorvel {

namespace {

// FNV-1a, enough to tell executable paths apart in a socket name.
std::string pathKey(const std::string& path) {
    // The 64-bit FNV-1a offset basis and prime; the result prints as 16 hex digits, filling text
    // up to its terminating byte.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

bool startsHidden(const QStringList& arguments) {
    // Everything after the program name, joined with spaces: "-MIN" alone gives true, while "-min
    // extra" or no arguments give false.
    const QString line = arguments.mid(1).join(' ');
    return line.compare("/min", Qt::CaseInsensitive) == 0 ||
           line.compare("-min", Qt::CaseInsensitive) == 0;
}

SingleInstance::SingleInstance(std::string executablePath)
    : executablePath_(std::move(executablePath)) {}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::string SingleInstance::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // XDG_RUNTIME_DIR is used only when it is an absolute path to an existing directory; otherwise
    // privateRuntimeFolder under TMPDIR or /tmp decides, and lockPath and socketPath treat an
    // empty result as no folder.
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return runtime;
    }
    // Never names anyone could take first in a shared folder: a private
    // folder of our own there, or none at all.
    const char* tmp = std::getenv("TMPDIR");
    return privateRuntimeFolder(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
}

std::string SingleInstance::lockPath() {
    const std::string folder = runtimeFolder();
    // The lock name depends only on the user id, so copies started from different executable files
    // compete for the same lock.
    return folder.empty() ? std::string()
                          : folder + "/Pigmwi044067-" + std::to_string(::getuid()) + ".lock";
}

std::string SingleInstance::socketPath() const {
    const std::string folder = runtimeFolder();
    // The socket name also carries the executable path's key, so a copy started from another
    // executable file reaches no server and gets an empty answer.
    return folder.empty() ? std::string()
                          : folder + "/sorvel-" + std::to_string(::getuid()) + "-" +
                                pathKey(executablePath_) + ".socket";
}

bool SingleInstance::acquire() {
    // Never through a link someone else may have left under that name.
    const std::string path = lockPath();
    if (path.empty())
        return true;  // no private place for a lock: go on as the first copy
    lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;  // no lock to be had: go on as the first copy
    // LOCK_NB makes a lock held by another copy fail at once; on success the descriptor stays
    // open, keeping the lock until the destructor closes it.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
}

bool SingleInstance::listen(std::function<void()> show, std::function<bool()> visible) {
    if (socketPath().empty())
        return false;
    const QString path = QString::fromStdString(socketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that died: ours now, since we hold the lock.
    QLocalServer::removeServer(path);
    if (!server_.listen(path))
        return false;
    connect(&server_, &QLocalServer::newConnection, this, [this, show, visible] {
        while (QLocalSocket* client = server_.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // A client is answered only once it has sent a whole line: "show" calls show and
            // replies "shown", "state" replies "visible" or "hidden", and any other line gets no
            // reply. The connection is closed in every case, and deleteLater frees the socket
            // after it disconnects.
            connect(client, &QLocalSocket::readyRead, client, [client, show, visible] {
                if (!client->canReadLine())
                    return;
                const QByteArray line = client->readLine().trimmed();
                if (line == "show") {
                    show();
                    client->write("shown\n");
                } else if (line == "state") {
                    client->write(visible() ? "visible\n" : "hidden\n");
                }
                client->flush();
                client->disconnectFromServer();
            });
        }
    });
    return true;
}

std::string SingleInstance::request(const std::string& what, int timeoutMs) const {
    const std::string path = socketPath();
    if (path.empty())
        return std::string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminator; a longer path gives no answer rather than a
    // shortened name.
    if (path.size() >= sizeof address.sun_path)
        return std::string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string();
    std::string answer;
    const std::string message = what + "\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size())) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Reads until a newline arrives, the peer closes, or the time runs out; each poll waits
        // only for the time left, so a 2000 ms timeout bounds the whole exchange, not each read.
        while (answer.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[64];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Only text up to the first newline counts; a reply without one, or any failed step above,
    // gives an empty string.
    const std::size_t end = answer.find('\n');
    return end == std::string::npos ? std::string() : answer.substr(0, end);
}

bool SingleInstance::askFirstToShow(int timeoutMs) const {
    return request("show", timeoutMs) == "shown";
}

std::string SingleInstance::askState(int timeoutMs) const {
    return request("state", timeoutMs);
}

}  // namespace sorvel

/*
 * Starts a private sshd on the loopback for tests and writes an ssh configuration that reaches it
 * under several host aliases. The constructor does every step in order: it makes keys with
 * ssh-keygen, picks a free port, writes the server and client files, forks sshd and polls until
 * the port accepts connections. The first failing step sets reason_ and returns, so running() is
 * true only when every step worked. The destructor stops the server that the constructor forked.
 */
#pragma once

// sshd from openssh-server, run by a test on the loopback, with keys of its
// own in a temporary folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace sorvel::test {

// Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads that port
// back. The result is 0 if bind or getsockname fails. The socket is closed before returning, so
// the port is only known to be free at the time of the call.
inline int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// connect succeeds only when something is listening on the loopback port.
inline bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// Returns std::system's status, which is nonzero when any command in an && chain fails.
inline int run(const std::string& command) {
    return std::system(command.c_str());
}

// sshd from openssh-server, run by the test on a free port with a host key
// and an authorized key of its own, and an ssh configuration with aliases:
// "sorvel-test" (known), "sorvel-unknown" (a host key never seen) and
// "sorvel-dead" (nothing listens) and "sorvel-slow" (never answers).
class SshServer {
public:
    // An early return leaves pid_ at -1, so the destructor has nothing to stop.
    explicit SshServer(const std::string& folder) : folder_(folder) {
        const char* sshd = "/usr/sbin/sshd";
        if (::access(sshd, X_OK) != 0) {
            reason_ = "no sshd (apt-get install -y openssh-server)";
            return;
        }
        if (::getuid() == 0)
            (void)::mkdir("/run/sshd", 0755);  // sshd's own folder, as its package makes it
        test::makeFolders(folder_);
        if (run("ssh-keygen -q -t ed25519 -N '' -f " + folder_ + "/host_key && ssh-keygen -q -t "
                "ed25519 -N '' -f " + folder_ + "/client_key && cp " + folder_ +
                "/client_key.pub " + folder_ + "/authorized_keys") != 0) {
            reason_ = "ssh-keygen failed";
            return;
        }
        port_ = freePort();
        const passwd* me = ::getpwuid(::getuid());
        // Falls back to "root" when the uid has no passwd entry.
        const std::string user = me != nullptr ? me->pw_name : "root";
        writeFile(folder_ + "/sshd_config",
                  "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                      folder_ + "/host_key\nPidFile " + folder_ +
                      "/sshd.pid\nAuthorizedKeysFile " + folder_ +
                      "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication "
                      "no\nKbdInteractiveAuthentication no\nPermitRootLogin "
                      "prohibit-password\n");
        // The bracketed "[host]:port" form is how ssh's known_hosts names a host on a non-default
        // port.
        writeFile(folder_ + "/known_hosts",
                  "[127.0.0.1]:" + std::to_string(port_) + " " + readFile(folder_ + "/host_key.pub"));
        writeFile(folder_ + "/empty_known_hosts", "");
        // With StrictHostKeyChecking yes, sorvel-unknown's empty known_hosts makes host-key
        // verification fail instead of prompting.
        const std::string common = "  HostName 127.0.0.1\n  User " + user + "\n  IdentityFile " +
                                   folder_ + "/client_key\n  IdentitiesOnly yes\n"
                                   "  StrictHostKeyChecking yes\n";
        writeFile(folder_ + "/ssh_config",
                  "Host sorvel-test\n" + common + "  Port " + std::to_string(port_) +
                      "\n  UserKnownHostsFile " + folder_ + "/known_hosts\n" +
                      "Host sorvel-unknown\n" + common + "  Port " + std::to_string(port_) +
                      "\n  UserKnownHostsFile " + folder_ + "/empty_known_hosts\n" +
                      "Host sorvel-dead\n" + common + "  Port " + std::to_string(freePort()) +
                      "\n  UserKnownHostsFile " + folder_ + "/known_hosts\n" +
                      // A host that never answers: the connection waits.
                      "Host sorvel-slow\n" + common + "  ProxyCommand sleep 60\n" +
                      "  UserKnownHostsFile " + folder_ + "/known_hosts\n");
        // -D keeps sshd in the foreground, so pid_ is the server itself and can be signalled and
        // reaped. _exit(127) ends a child whose exec failed without running the parent's code or
        // destructors.
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string log = folder_ + "/sshd.log";
            ::execl(sshd, sshd, "-D", "-f", (folder_ + "/sshd_config").c_str(), "-E",
                    log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls up to 100 times with 50 ms between tries, about 5 seconds in all, before one last
        // check. The last check reports sshd's log if the port still refuses.
        for (int i = 0; i < 100 && !accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!accepts(port_))
            reason_ = "sshd did not start: " + readFile(folder_ + "/sshd.log");
    }
    // waitpid reaps the child, so no zombie is left behind.
    ~SshServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }
    // The path to pass to ssh with -F.
    std::string config() const { return folder_ + "/ssh_config"; }

private:
    std::string folder_;
    std::string reason_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace sorvel::test

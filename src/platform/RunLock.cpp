/*
 * Wraps flock on a lock file. The constructor opens the file, the lock calls take the lock and
 * stamp the holder's process id into the file, and closing the descriptor at destruction releases
 * it.
 */
#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace sorvel {

RunLock::RunLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)) {}

RunLock::~RunLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RunLock::tryLock() {
    if (fd_ < 0)
        return true;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Any failure other than contention counts as taken, just as a missing lock file does.
        if (errno != EINTR)
            return errno != EWOULDBLOCK;
    }
    noteHolder();
    return true;
}

void RunLock::lock() {
    if (fd_ < 0)
        return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    noteHolder();
}

bool RunLock::lockWithin(std::chrono::milliseconds limit) {
    // flock has no time limit: try again a few times a second.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (tryLock())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        // Sleeps at most 200 ms and never past the limit. With 500 ms, the tries come at about 0,
        // 200, 400 and 500 ms.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(200)));
    }
}

void RunLock::noteHolder() {
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0)
        (void)!::pwrite(fd_, id.data(), id.size(), 0);
}

long RunLock::holder() const {
    // The buffer is zero-filled and read one byte short, so the text always ends; text that is not
    // a number gives 0.
    char text[32] = {};
    if (fd_ < 0 || ::pread(fd_, text, sizeof text - 1, 0) <= 0)
        return 0;
    return std::strtol(text, nullptr, 10);
}

}  // namespace sorvel

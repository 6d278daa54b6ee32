#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sorvel {

// The first program of that name on PATH; "" when there is none.
std::string findOnPath(const char* program);

// A program run as a child, whose two outputs are read line by line as they
// come. It runs in a process group of its own (so that what it starts, ssh
// below rsync, ends with it) and ends when this program ends, however that
// ends.
class ChildProcess {
public:
    bool start(const std::string& program, const std::vector<std::string>& arguments);
    // Calls line(stream, text) for each line (0: standard output, 1: error)
    // until both end; gives the exit status (-1 for a signal).
    int run(const std::function<void(int, std::string)>& line);

private:
    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
};

// Ends the children running now, as the program ends: SIGTERM to each
// group, then SIGKILL for any that has not ended within grace.
void endRemoteTransfers(std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace sorvel

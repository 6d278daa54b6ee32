/*
 * Reads and raises the process's soft limit on open files through getrlimit and setrlimit.
 */
#include "platform/ProcessLimits.h"

#include <sys/resource.h>

namespace sorvel {

void raiseOpenFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A failed raise is ignored and the old limit stays.
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

unsigned long openFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // An unlimited soft limit reads as the largest unsigned long, and a failed query reads as 0.
    return limit.rlim_cur == RLIM_INFINITY ? ~0ul : static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace sorvel

#include <sys/resource.h>

#include <iostream>

#include "cli/Cli.h"
#include "platform/ProgramFolder.h"

int main(int argc, char** argv) {
    // A deep tree keeps two folder handles open per level.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return sorvel::runCli(argc, argv, std::cout, std::cerr, sorvel::programFolder());
}

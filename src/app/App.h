#pragma once

namespace sorvel {

// The window program from start to end; gives the exit status.
int runSorvel(int argc, char** argv);

}  // namespace sorvel

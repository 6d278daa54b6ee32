/*
 * Raises the open-file limit, then runs the tool with the program folder as data folder.
 */
#include <iostream>

#include "cli/Cli.h"
#include "platform/ProcessLimits.h"
#include "platform/ProgramFolder.h"

int main(int argc, char** argv) {
    sorvel::raiseOpenFileLimit();
    return sorvel::runCli(argc, argv, std::cout, std::cerr, sorvel::programFolder());
}

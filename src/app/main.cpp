/*
 * Hands the command line to runSorvel and returns its result as the process exit code.
 */
#include "app/App.h"

int main(int argc, char** argv) {
    return sorvel::runSorvel(argc, argv);
}

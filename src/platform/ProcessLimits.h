#pragma once

namespace sorvel {

// Raises the soft limit of open files to the hard limit: a walk keeps two
// folder handles open per level, so a deep tree needs more than the usual
// default of 1024. Called once at start, before any thread exists.
void raiseOpenFileLimit();
// The soft limit of open files now.
unsigned long openFileLimit();

}  // namespace sorvel

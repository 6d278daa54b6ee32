#pragma once

#include <string>

namespace sorvel {

// A private folder for the single-instance lock and socket when the session
// gives no $XDG_RUNTIME_DIR: "sorvel-runtime-<uid>" in the temporary folder,
// made with mode 0700. An existing one is used only when it is a real folder
// (not a link) owned by the user and closed to others; otherwise "" (the
// program then runs as a first copy, as when no lock can be made).
std::string privateRuntimeFolder(const std::string& temporaryFolder);

// Gives the session a runtime folder when it has none, so that the lock, the
// socket and Qt all use the same private one. False when none could be had.
bool ensureRuntimeFolder();

}  // namespace sorvel

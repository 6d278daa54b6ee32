#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/ConfigFile.h"
#include "store/SetTable.h"
#include "store/Settings.h"

namespace sorvel {

// What the next protection run of every set would do: the lines it would
// log (every file's line included), worked out without changing anything.
// Waits while another run of the same settings works. For the window's
// preview, on a worker thread.
std::vector<std::string> previewRun(const Settings& settings, const SetTable& table,
                                    const std::string& dataFolder, const Config& config);

// How many of a preview's lines are of each kind.
struct PreviewCounts {
    std::uint64_t foldersCreated = 0;
    std::uint64_t copied = 0;
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;  // files and folders
    std::uint64_t kept = 0;     // kept-versions lines
    std::uint64_t errors = 0;
    std::uint64_t other = 0;
};
PreviewCounts countPreviewLines(const std::vector<std::string>& lines);

}  // namespace sorvel

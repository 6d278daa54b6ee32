/*
 * Tests each folder of a protected set for being a mount root now, then records the results in the
 * config in one change: mounted folders are added under MountPointKey and unmounted ones removed,
 * so stale entries are cleared.
 */
#include "engine/MountPoints.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "store/ConfigFile.h"

namespace sorvel {

bool isMountPointNow(const std::string& folder) {
    Folder opened;
    EntryInfo info;
    return Folder::open(folder, opened) && describeFolder(opened, info) && info.mountRoot;
}

bool recordMountPoints(const std::string& dataFolder, const ProtectedSet& set) {
    std::vector<std::string> folders = {set.sourceFolder.str()};
    // The clamp keeps a negative or oversized destinationCount from indexing past the destinations
    // array.
    for (int d = 0; d < std::clamp(set.destinationCount, 0, MaxDestinations); ++d)
        folders.push_back(set.destinations[static_cast<std::size_t>(d)].str());
    // Probing is done before changeConfig, so the file-system checks stay outside the config
    // update.
    std::vector<std::pair<std::string, bool>> found;
    for (const std::string& folder : folders) {
        // An empty folder is neither added nor removed.
        if (!folder.empty())
            found.emplace_back(folder, isMountPointNow(folder));
    }
    return changeConfig(dataFolder, [&found](ConfigText& text) {
        for (const auto& [folder, mounted] : found) {
            if (mounted)
                text.addValue(MountPointKey, folder);
            else
                text.removeValue(MountPointKey, folder);
        }
    });
}

}  // namespace sorvel

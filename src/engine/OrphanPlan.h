#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace sorvel {

// What the copy pass found at one destination for the orphan pass, so that
// the orphan pass reads no folder the copy pass read already. For every
// destination folder the copy pass walked with a listing, in the listing's
// order: the entries with no source twin (candidates), the subfolders it
// walked itself (each a folder of the plan, left out when nothing in it
// matters) and those it did not walk, which the orphan pass walks as it
// always did.
struct OrphanPlan {
    struct Item {
        enum class What { Candidate, Walked, AsBefore };
        std::string name;
        EntryKind kind = EntryKind::Other;  // at the destination
        What what = What::Candidate;
        int folder = -1;  // Walked: the plan's folder for it
    };
    struct PlannedFolder {
        std::vector<Item> items;
    };

    // Above these the copy pass stops collecting, and the orphan pass walks
    // the destination as it always did: memory stays flat whatever the
    // destination holds.
    static constexpr std::size_t MaxCandidates = 65536;
    static constexpr std::size_t MaxNameBytes = 8 << 20;

    std::size_t maxCandidates = MaxCandidates;
    std::size_t maxNameBytes = MaxNameBytes;

    std::vector<PlannedFolder> folders;  // the destination folder itself last
    int root = -1;                       // usable when not -1
    bool abandoned = false;
    std::size_t candidates = 0;
    std::size_t nameBytes = 0;

    bool usable() const { return root >= 0 && !abandoned; }
    // Counts what an item costs; false (and the plan abandoned) past a bound.
    bool note(const Item& item) {
        if (item.what == Item::What::Candidate)
            ++candidates;
        nameBytes += item.name.size();
        if (candidates > maxCandidates || nameBytes > maxNameBytes) {
            abandoned = true;
            folders.clear();
            folders.shrink_to_fit();
        }
        return !abandoned;
    }
};

}  // namespace sorvel

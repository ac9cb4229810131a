// Turns the disk and the space-map index into the listing the pane draws:
// one folder listed from disk with its subfolders' stored totals (its own row
// written back, stale subfolders requested), or the overview of a favourite
// opened from the index within limits. Runs on the caller's thread, never on
// the index's database queue.
#pragma once

#include <cstdint>
#include <optional>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapListing.hpp"

namespace quillmarsh {

struct SpaceMapTreeLimits {
    int maxDepth = 4;
    double minShare = 0.001;
    int nodeBudget = 4000;
    int maxChildren = 600;
    int hardDepth = 24;
};

class SpaceMapTreeBuilder {
public:
    explicit SpaceMapTreeBuilder(SpaceMapIndex& index) : index_(index) {}

    SpaceMapListing buildSpaceMapTree(const platform::URL& folder);
    SpaceMapListing buildSpaceMapOverview(const platform::URL& root,
                                          const std::optional<platform::URL>& focus,
                                          const SpaceMapTreeLimits& limits = {});
    // The same opening around `base`, a finished `buildSpaceMapTree` of the
    // root, so a caller holding the root's listing reads the disk once.
    SpaceMapListing buildSpaceMapOverview(SpaceMapListing base,
                                          const std::optional<platform::URL>& focus,
                                          const SpaceMapTreeLimits& limits = {});

private:
    SpaceMapIndex& index_;
};

}  // namespace quillmarsh

// The index of folder sizes behind the space map and the favourites' size
// figures. One shared instance, created on first use and kept for the process;
// `revision` changes on the main queue; cachedFolderTotals() from any queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SpaceMapIndex {
public:
    // A folder's photos as the index stores them.
    struct PhotoTotals {
        std::int64_t photos = 0;
        std::int64_t photoBytes = 0;
        bool operator==(const PhotoTotals&) const = default;
    };

    SpaceMapIndex() = default;
    virtual ~SpaceMapIndex() = default;
    SpaceMapIndex(const SpaceMapIndex&) = delete;
    SpaceMapIndex& operator=(const SpaceMapIndex&) = delete;

    static SpaceMapIndex& shared();

    // The folder's stored totals while they are current. None until folders
    // are measured.
    virtual std::optional<PhotoTotals> cachedFolderTotals(const platform::URL& folder) const;

    // Raised by one whenever the index changed.
    platform::Published<std::uint64_t> revision{0};
};

}  // namespace quillmarsh

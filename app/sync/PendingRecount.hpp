// How many photos the store still owes: the workable pending rows outside
// the dormant folders among the first 500, read afresh at every recount.
// Lives on the sync core's queue, which guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/sync/DormantRoots.hpp"
#include "library-kit/BTSyncStoreLite.hpp"

namespace quillmarsh {

class PendingRecount {
public:
    using AssetRow = librarykit::BTSyncStoreLite::AssetRow;
    static constexpr int limit = 500;

    struct Ports {
        std::function<std::optional<std::vector<AssetRow>>(int limit)> pendingRows;
        std::function<bool(const AssetRow&)> workable;
    };

    explicit PendingRecount(Ports ports) : ports_(std::move(ports)) {}

    // Counts again; logs a changed count while `outboxEmpty`.
    void recount(const DormantSnapshot& dormant, bool outboxEmpty);
    int count() const { return count_; }
    // Store reads so far.
    std::uint64_t reads() const { return reads_; }

private:
    Ports ports_;
    int count_ = 0;
    std::uint64_t reads_ = 0;
};

}  // namespace quillmarsh

// The render slots the upload pipeline's preparations share (at most 20
// photos at once, under the pipeline's lock) and the preparation of one
// photo's previews and neutral proxy, run on the pipeline's serial render
// queue. Subclasses render; claim and release may come from any thread.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncRenderPipeline {
public:
    static constexpr int slotCount = 20;

    // What one preparation left in the photo's staging folder.
    struct Staged {
        platform::UUID assetID;
        std::optional<std::filesystem::path> thumb;
        std::map<int, std::filesystem::path> thumbTiers;  // by long edge in pixels
        std::optional<std::filesystem::path> proxy;
        int proxyLongEdge = 0;
        bool proxyIsHDR = false;
        std::optional<std::string> emptyReason;
        bool proxyGaveUp = false;  // the file is quarantined for this build
        std::optional<std::string> deferralReason;
    };

    SyncRenderPipeline();
    virtual ~SyncRenderPipeline() = default;
    SyncRenderPipeline(const SyncRenderPipeline&) = delete;
    SyncRenderPipeline& operator=(const SyncRenderPipeline&) = delete;

    // True when the photo holds a slot already or one of the 20 is free.
    bool claimSlot(const platform::UUID& assetID);
    void releaseSlot(const platform::UUID& assetID);
    int heldSlots() const;

    // On renderQueue().
    virtual Staged prepare(const platform::UUID& assetID, const std::filesystem::path& file,
                           bool wantThumb, bool withProxy) = 0;

    const platform::DispatchQueue& renderQueue() const { return render_; }

    // --- Called by library sync when it starts and when it is switched off. ---
    // Forgets the renders asked for and not yet begun.
    virtual void resetPendingRenders() {}

private:
    mutable std::mutex lock_;
    std::set<platform::UUID> slots_;  // lock_
    platform::DispatchQueue render_;
};

}  // namespace quillmarsh

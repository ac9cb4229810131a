#include "app/sync/SyncRenderPipeline.hpp"

namespace quillmarsh {

SyncRenderPipeline::SyncRenderPipeline()
    : render_("com.mossgardener.librarysync.render", platform::QoS::utility) {}

bool SyncRenderPipeline::claimSlot(const platform::UUID& assetID) {
    std::lock_guard guard(lock_);
    if (slots_.contains(assetID)) return true;
    if (static_cast<int>(slots_.size()) >= slotCount) return false;
    slots_.insert(assetID);
    return true;
}

void SyncRenderPipeline::releaseSlot(const platform::UUID& assetID) {
    std::lock_guard guard(lock_);
    slots_.erase(assetID);
}

int SyncRenderPipeline::heldSlots() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(slots_.size());
}

}  // namespace quillmarsh

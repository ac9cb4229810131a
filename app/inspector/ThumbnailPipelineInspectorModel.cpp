#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"

#include <mutex>
#include <utility>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<ThumbnailPipelineInspectorModel>& sharedSlot() {
    static auto* slot = new std::shared_ptr<ThumbnailPipelineInspectorModel>();
    return *slot;
}

}  // namespace

ThumbnailPipelineInspectorModel& ThumbnailPipelineInspectorModel::shared() {
    std::lock_guard lock(sharedLock);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<ThumbnailPipelineInspectorModel>();
    return *slot;
}

void ThumbnailPipelineInspectorModel::setSharedForTesting(
    std::shared_ptr<ThumbnailPipelineInspectorModel> model) {
    std::lock_guard lock(sharedLock);
    sharedSlot() = std::move(model);
}

void ThumbnailPipelineInspectorModel::startCollecting() {
    ++ticks_;
    if (collecting_) return;
    collecting_ = true;
    std::weak_ptr<ThumbnailPipelineInspectorModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility).async([weak] {
        platform::DispatchQueue::main().async([weak] {
            if (auto model = weak.lock()) model->collecting_ = false;
        });
    });
}

}  // namespace quillmarsh

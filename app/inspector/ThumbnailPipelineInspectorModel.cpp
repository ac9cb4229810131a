#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"

#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

ThumbnailPipelineInspectorModel& ThumbnailPipelineInspectorModel::shared() {
    return platform::SharedInstance<ThumbnailPipelineInspectorModel>::get();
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

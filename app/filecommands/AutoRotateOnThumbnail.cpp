#include "app/filecommands/AutoRotateOnThumbnail.hpp"

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

AutoRotateOnThumbnail& AutoRotateOnThumbnail::shared() {
    return platform::SharedInstance<AutoRotateOnThumbnail>::get();
}

std::shared_ptr<AutoRotateOnThumbnail> AutoRotateOnThumbnail::sharedPointer() {
    return platform::SharedInstance<AutoRotateOnThumbnail>::pointer();
}

void AutoRotateOnThumbnail::start() {
    std::lock_guard guard(lock_);
    started_ = true;
}

void AutoRotateOnThumbnail::thumbnailRendered(const platform::URL&, const BitmapImage&) {}

bool AutoRotateOnThumbnail::isStarted() const {
    std::lock_guard guard(lock_);
    return started_;
}

}  // namespace quillmarsh

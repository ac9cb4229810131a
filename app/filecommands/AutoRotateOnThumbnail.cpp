#include "app/filecommands/AutoRotateOnThumbnail.hpp"

namespace quillmarsh {

AutoRotateOnThumbnail& AutoRotateOnThumbnail::shared() {
    return *sharedPointer();
}

std::shared_ptr<AutoRotateOnThumbnail> AutoRotateOnThumbnail::sharedPointer() {
    static const std::shared_ptr<AutoRotateOnThumbnail> instance =
        std::make_shared<AutoRotateOnThumbnail>();
    return instance;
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

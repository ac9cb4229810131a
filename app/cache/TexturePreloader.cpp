#include "app/cache/TexturePreloader.hpp"

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

TexturePreloader& TexturePreloader::shared() {
    return platform::SharedInstance<TexturePreloader>::get();
}

std::shared_ptr<TexturePreloader> TexturePreloader::sharedPointer() {
    return platform::SharedInstance<TexturePreloader>::pointer();
}

void TexturePreloader::preload(const std::vector<ImageFile>& images, const platform::URL&) {
    std::lock_guard guard(lock_);
    ++generation_;
    // Nothing is drawn through textures yet, so a run ends as it starts.
    running_ = false;
    (void)images;
}

void TexturePreloader::stopPreloading() {
    std::lock_guard guard(lock_);
    ++generation_;
    running_ = false;
}

std::int64_t TexturePreloader::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

bool TexturePreloader::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

}  // namespace quillmarsh

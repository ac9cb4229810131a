#include "app/cache/TexturePreloader.hpp"

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<TexturePreloader>& sharedSlot() {
    static std::shared_ptr<TexturePreloader> slot = std::make_shared<TexturePreloader>();
    return slot;
}

}  // namespace

TexturePreloader& TexturePreloader::shared() {
    return *sharedPointer();
}

std::shared_ptr<TexturePreloader> TexturePreloader::sharedPointer() {
    std::lock_guard guard(sharedLock);
    return sharedSlot();
}

void TexturePreloader::setShared(std::shared_ptr<TexturePreloader> preloader) {
    std::lock_guard guard(sharedLock);
    sharedSlot() = preloader ? std::move(preloader) : std::make_shared<TexturePreloader>();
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

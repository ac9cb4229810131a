#include "app/sidebar/FolderPreviewCache.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

std::mutex sharedLock;
std::shared_ptr<FolderPreviewCache>& sharedSlot() {
    static std::shared_ptr<FolderPreviewCache> slot = std::make_shared<FolderPreviewCache>();
    return slot;
}

}  // namespace

FolderPreviewCache& FolderPreviewCache::shared() {
    return *sharedPointer();
}

std::shared_ptr<FolderPreviewCache> FolderPreviewCache::sharedPointer() {
    std::lock_guard guard(sharedLock);
    return sharedSlot();
}

void FolderPreviewCache::setShared(std::shared_ptr<FolderPreviewCache> cache) {
    std::lock_guard guard(sharedLock);
    sharedSlot() = cache ? std::move(cache) : std::make_shared<FolderPreviewCache>();
}

void FolderPreviewCache::scheduleCrawl(const platform::URL& root, int, int) {
    std::int64_t generation = 0;
    {
        std::lock_guard guard(crawlLock);
        generation = ++crawlGeneration;
    }
    platform::DispatchQueue::global(platform::QoS::background)
        .asyncAfter(crawlDelay, [weak = weak_from_this(), root, generation] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard guard(self->crawlLock);
            if (self->crawlGeneration != generation) return;
            // Composite previews are drawn by the sidebar's views once they exist.
            self->lastCrawledRoot = root;
        });
}

}  // namespace quillmarsh

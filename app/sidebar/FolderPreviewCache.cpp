#include "app/sidebar/FolderPreviewCache.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

FolderPreviewCache& FolderPreviewCache::shared() {
    return platform::SharedInstance<FolderPreviewCache>::get();
}

std::shared_ptr<FolderPreviewCache> FolderPreviewCache::sharedPointer() {
    return platform::SharedInstance<FolderPreviewCache>::pointer();
}

void FolderPreviewCache::cancelCrawl() {
    std::lock_guard guard(crawlLock);
    ++crawlGeneration;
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

#include "app/viewers/ZoomableProgressiveImageCoordinator.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

std::shared_ptr<ZoomableProgressiveImageCoordinator> ZoomableProgressiveImageCoordinator::create(
    Request request) {
    if (!request) {
        request = [](const platform::URL& url, CacheLevel level,
                     std::function<void(std::optional<BitmapImage>)> done) {
            MultiResolutionCache::shared().requestLevel(
                url, level, MultiResolutionCache::Lane::visible, 0, false,
                [done](std::optional<BitmapImage> image, std::optional<std::string>) {
                    done(std::move(image));
                });
        };
    }
    return std::shared_ptr<ZoomableProgressiveImageCoordinator>(
        new ZoomableProgressiveImageCoordinator(std::move(request)));
}

void ZoomableProgressiveImageCoordinator::loadProgressively(const platform::URL& url) {
    currentURL_ = url;
    step(url, 0);
}

void ZoomableProgressiveImageCoordinator::step(const platform::URL& url, std::size_t index) {
    if (index >= std::size(allCacheLevels) || currentURL_ != url) return;
    std::weak_ptr<ZoomableProgressiveImageCoordinator> weak = weak_from_this();
    request_(url, allCacheLevels[index], [weak, url, index](std::optional<BitmapImage> image) {
        platform::DispatchQueue::main().async([weak, url, index, image = std::move(image)] {
            auto self = weak.lock();
            if (!self || self->currentURL_ != url) return;
            if (!image || image->isEmpty()) return self->step(url, index + 1);
            if (self->show) self->show(*image);
            platform::DispatchQueue::main().asyncAfter(stepDelay, [weak, url, index] {
                if (auto again = weak.lock()) again->step(url, index + 1);
            });
        });
    });
}

}  // namespace quillmarsh

// Shows a photo progressively: its cached levels 256, 512, 1024 and 2048 are
// requested one after the other, each shown as it arrives, 0.1 s apart; a
// level the cache cannot give is skipped at once. Steps of a walk for an image
// that is no longer the current one are dropped. Main thread; the cache may
// answer on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class ZoomableProgressiveImageCoordinator
    : public std::enable_shared_from_this<ZoomableProgressiveImageCoordinator> {
public:
    static constexpr double stepDelay = 0.1;
    using Request = std::function<void(const platform::URL&, CacheLevel,
                                       std::function<void(std::optional<BitmapImage>)>)>;

    // Empty `request`: the shared cache on the visible lane without a boost.
    static std::shared_ptr<ZoomableProgressiveImageCoordinator> create(Request request = {});

    void loadProgressively(const platform::URL& url);
    const std::optional<platform::URL>& currentURL() const { return currentURL_; }

    std::function<void(const BitmapImage&)> show;
    std::function<void()> onDoubleClick;
    void handleDoubleClick() {
        if (onDoubleClick) onDoubleClick();
    }

private:
    explicit ZoomableProgressiveImageCoordinator(Request request) : request_(std::move(request)) {}
    void step(const platform::URL& url, std::size_t index);

    Request request_;
    std::optional<platform::URL> currentURL_;
};

}  // namespace quillmarsh

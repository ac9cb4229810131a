#include "app/grid/GridPresetPreview.hpp"

namespace quillmarsh {

GridPresetPreview::GridPresetPreview(Services services) : services_(std::move(services)) {}

int GridPresetPreview::previewSize(double pixels) {
    if (pixels <= 300) return 256;
    if (pixels <= 640) return 512;
    if (pixels <= 1280) return 1024;
    return 2048;
}

std::optional<int> GridPresetPreview::previewPixelSize(const platform::URL& imageURL) {
    if (!services_.shows || !services_.shows(imageURL)) return std::nullopt;
    std::optional<int> size =
        services_.lastRequested ? services_.lastRequested(imageURL) : std::nullopt;
    if (!size) size = previewSize(services_.cellPixels ? services_.cellPixels() : 0);
    std::lock_guard guard(lock_);
    tier_ = std::pair(imageURL, *size);
    return size;
}

void GridPresetPreview::preparePreview(const platform::URL& imageURL) {
    int size = 0;
    {
        std::lock_guard guard(lock_);
        if (!tier_ || tier_->first != imageURL) return;
        if (original_ && original_->url == imageURL) return;
        size = tier_->second;
    }
    std::optional<BitmapImage> picture =
        services_.cached ? services_.cached(imageURL, size) : std::nullopt;
    std::lock_guard guard(lock_);
    original_ = Original{imageURL, size, std::move(picture)};
}

void GridPresetPreview::showPreview(const std::any& image, const platform::URL& imageURL) {
    const auto* picture = std::any_cast<BitmapImage>(&image);
    if (!picture || picture->isEmpty()) return;
    int size = 0;
    {
        std::lock_guard guard(lock_);
        if (original_ && original_->url == imageURL)
            size = original_->pixelSize;
        else if (tier_ && tier_->first == imageURL)
            size = tier_->second;
        else
            return;
    }
    if (services_.setThumbnail) services_.setThumbnail(imageURL, size, *picture);
}

void GridPresetPreview::clearPreview() {
    std::optional<Original> kept;
    {
        std::lock_guard guard(lock_);
        kept = std::exchange(original_, std::nullopt);
        tier_.reset();
    }
    if (!kept) return;
    if (kept->picture && !kept->picture->isEmpty()) {
        if (services_.setThumbnail)
            services_.setThumbnail(kept->url, kept->pixelSize, std::move(*kept->picture));
    } else if (services_.invalidate) {
        services_.invalidate(kept->url);
    }
}

}  // namespace quillmarsh

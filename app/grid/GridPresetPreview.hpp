// The grid's part in the preset hover preview: the size to render the
// focused image at, the picture its cell showed (kept once per image), the
// preview put in the cell, and the cell put back. The capture runs on the
// preview's render queue, everything else on the main thread; one lock
// guards the state and is never held while the cache or the grid is called.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "app/cache/BitmapImage.hpp"
#include "platform/URL.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"

namespace quillmarsh {

class GridPresetPreview final : public cameraraw::PresetHoverPreviewSurface {
public:
    struct Services {
        // Main thread: whether a cell shows exactly this image.
        std::function<bool(const platform::URL&)> shows;
        // The pixel size last requested for the image, if any.
        std::function<std::optional<int>(const platform::URL&)> lastRequested;
        // The cells' size in device pixels: the screen's backing scale times
        // the thumbnail size in points.
        std::function<double()> cellPixels;
        // Any thread: the image cache's picture at that level, if any.
        std::function<std::optional<BitmapImage>(const platform::URL&, int pixelSize)> cached;
        std::function<void(const platform::URL&, int pixelSize, BitmapImage)> setThumbnail;
        std::function<void(const platform::URL&)> invalidate;
    };

    explicit GridPresetPreview(Services services);

    // The level size a preview of cells of `pixels` device pixels is
    // rendered at: up to 300 pixels 256, up to 640 512, up to 1280 1024,
    // else 2048.
    static int previewSize(double pixels);

    std::optional<int> previewPixelSize(const platform::URL& imageURL) override;
    void preparePreview(const platform::URL& imageURL) override;
    // `image` holds a BitmapImage; anything else is ignored.
    void showPreview(const std::any& image, const platform::URL& imageURL) override;
    void clearPreview() override;

private:
    struct Original {
        platform::URL url;
        int pixelSize = 0;
        std::optional<BitmapImage> picture;
    };

    Services services_;
    std::mutex lock_;
    std::optional<std::pair<platform::URL, int>> tier_;
    std::optional<Original> original_;
};

}  // namespace quillmarsh

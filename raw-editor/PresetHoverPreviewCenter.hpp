// The live preview of a preset while the Presets menu rests on it: the
// focused image developed with the preset, shown in place of its picture by
// the full-screen viewer when it shows the image, else by the grid. Hovers are
// debounced by 0.15 s; renders run one at a time on their own queue and a
// generation number drops every result a newer hover has overtaken. Main
// thread, except the surfaces' preparePreview (render queue).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "camera-raw/DevelopPayload.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

// A view that can show a preset preview of an image. The preview image is
// whatever the renderer makes (the image cache's picture type, BitmapImage).
class PresetHoverPreviewSurface {
public:
    virtual ~PresetHoverPreviewSurface() = default;
    // The long edge to render the image at, or none when it is not shown here.
    virtual std::optional<int> previewPixelSize(const platform::URL& imageURL) = 0;
    virtual void preparePreview(const platform::URL& imageURL) = 0;
    virtual void showPreview(const std::any& image, const platform::URL& imageURL) = 0;
    virtual void clearPreview() = 0;
};

class PresetHoverPreviewCenter {
public:
    static PresetHoverPreviewCenter& shared();

    static constexpr double debounceSeconds = 0.15;

    // The image develops: (image, payload, long edge) -> picture, or an empty any.
    using Renderer =
        std::function<std::any(const platform::URL&, const DevelopPayload&, int longEdge)>;
    // The image cache's developed preview.
    static std::any cachedDevelopedPreview(const platform::URL& image,
                                           const DevelopPayload& payload, int longEdge);
    // The focused image of the browser, if any.
    using FocusedImage = std::function<std::optional<platform::URL>()>;
    // Replaces cachedDevelopedPreview (tests).
    void setRenderer(Renderer renderer);
    void setFocusedImage(FocusedImage focused);
    void setFullscreenSurface(std::weak_ptr<PresetHoverPreviewSurface> surface);
    void setGridSurface(std::weak_ptr<PresetHoverPreviewSurface> surface);
    void unregister(const PresetHoverPreviewSurface* surface);

    // The menu's highlight changed (none: no preset highlighted).
    void highlight(const std::optional<platform::URL>& presetFile);
    // The menu closed.
    void endHover();

    void resetForTesting();

private:
    std::uint64_t bumpGeneration();
    std::uint64_t currentGeneration();
    void clearSurfaces();
    void startRender(std::uint64_t debounceToken);

    std::shared_ptr<PresetHoverPreviewSurface> surfaceFor(const platform::URL& image, int& size);

    platform::DispatchQueue renderQueue_{"mossgardener.preset-hover-preview",
                                         platform::QoS::userInitiated};
    std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::uint64_t debounceToken_ = 0;
    std::optional<platform::URL> highlighted_;
    std::weak_ptr<PresetHoverPreviewSurface> fullscreen_;
    std::weak_ptr<PresetHoverPreviewSurface> grid_;
    Renderer renderer_ = cachedDevelopedPreview;
    FocusedImage focused_;
};

}  // namespace cameraraw

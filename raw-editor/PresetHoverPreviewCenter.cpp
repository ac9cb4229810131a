/*
 * Turns menu highlights into previews in three hops: a debounce timer on the main queue, a render
 * on the render queue, and the display back on the main queue. Two counters cancel stale work. The
 * debounce token is used on the main thread alone and voids waiting timers; the generation is
 * guarded by the lock because the render queue reads it too, and it voids renders under way. Each
 * hop compares the number it was given with the current one and quits if they differ.
 */
#include "raw-editor/PresetHoverPreviewCenter.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "raw-editor/RawDevelopPresets.hpp"

namespace cameraraw {

using platform::URL;

PresetHoverPreviewCenter& PresetHoverPreviewCenter::shared() {
    // Lives until the program ends, which the timers and queued jobs that capture `this` rely on.
    static PresetHoverPreviewCenter center;
    return center;
}

void PresetHoverPreviewCenter::setRenderer(Renderer renderer) {
    // The render queue copies the renderer under the same lock.
    std::lock_guard guard(lock_);
    renderer_ = std::move(renderer);
}

std::any PresetHoverPreviewCenter::cachedDevelopedPreview(const URL& image,
                                                          const DevelopPayload& payload,
                                                          int longEdge) {
    auto picture =
        quillmarsh::MultiResolutionCache::shared().renderDevelopedPreview(image, payload, longEdge);
    // A missing and an empty picture both become an empty any, so startRender needs just one
    // has_value test.
    if (!picture || picture->isEmpty()) return {};
    return *picture;
}

void PresetHoverPreviewCenter::setFocusedImage(FocusedImage focused) {
    focused_ = std::move(focused);
}

void PresetHoverPreviewCenter::setFullscreenSurface(std::weak_ptr<PresetHoverPreviewSurface> s) {
    fullscreen_ = std::move(s);
}

void PresetHoverPreviewCenter::setGridSurface(std::weak_ptr<PresetHoverPreviewSurface> s) {
    grid_ = std::move(s);
}

void PresetHoverPreviewCenter::unregister(const PresetHoverPreviewSurface* surface) {
    // A slot is reset only if it still holds this surface, so a view that was already replaced
    // can't remove its successor.
    if (fullscreen_.lock().get() == surface) fullscreen_.reset();
    if (grid_.lock().get() == surface) grid_.reset();
}

std::uint64_t PresetHoverPreviewCenter::bumpGeneration() {
    std::lock_guard guard(lock_);
    return ++generation_;
}

std::uint64_t PresetHoverPreviewCenter::currentGeneration() {
    std::lock_guard guard(lock_);
    return generation_;
}

void PresetHoverPreviewCenter::clearSurfaces() {
    // Without the bump, a result already waiting on the main queue would pass its check and paint
    // over the cleared surface.
    bumpGeneration();
    if (auto surface = fullscreen_.lock()) surface->clearPreview();
    if (auto surface = grid_.lock()) surface->clearPreview();
}

void PresetHoverPreviewCenter::highlight(const std::optional<URL>& presetFile) {
    // Repeating the same highlight neither restarts the timer nor drops a render under way.
    if (presetFile == highlighted_) return;
    highlighted_ = presetFile;
    // If A is highlighted at 0 s with token 1 and B at 0.05 s with token 2, A's timer fires at
    // 0.15 s, finds 2 and does nothing; B's starts the render at 0.20 s.
    const std::uint64_t token = ++debounceToken_;
    if (!presetFile) return clearSurfaces();
    // Voids the previous preset's render at once, but leaves its picture on the surface until the
    // new one arrives.
    bumpGeneration();
    platform::DispatchQueue::main().asyncAfter(debounceSeconds,
                                               [this, token] { startRender(token); });
}

void PresetHoverPreviewCenter::endHover() {
    // Forgetting the preset makes the same one count as a change when the menu opens again.
    highlighted_.reset();
    ++debounceToken_;
    clearSurfaces();
}

std::shared_ptr<PresetHoverPreviewSurface> PresetHoverPreviewCenter::surfaceFor(const URL& image,
                                                                                int& size) {
    // Full screen is asked before the grid. `size` is written only when a surface is returned.
    for (const auto& weak : {fullscreen_, grid_}) {
        auto surface = weak.lock();
        if (!surface) continue;
        if (auto pixels = surface->previewPixelSize(image)) {
            size = *pixels;
            return surface;
        }
    }
    return nullptr;
}

void PresetHoverPreviewCenter::startRender(std::uint64_t debounceToken) {
    // Main-thread state is read here and handed to the render job by value, so the job never
    // touches `highlighted_` or `focused_`.
    if (debounceToken != debounceToken_ || !highlighted_) return;
    const std::optional<URL> target = focused_ ? focused_() : std::nullopt;
    if (!target) return;
    int size = 0;
    std::shared_ptr<PresetHoverPreviewSurface> surface = surfaceFor(*target, size);
    if (!surface) return;
    const std::uint64_t generation = bumpGeneration();
    // Held weakly so that a waiting job doesn't keep a closed view alive.
    std::weak_ptr<PresetHoverPreviewSurface> weakSurface = surface;
    renderQueue_.async(
        [this, weakSurface, generation, target = *target, preset = *highlighted_, size] {
            auto surface = weakSurface.lock();
            // Jobs overtaken while queued end here, before the preset is read or anything
            // rendered.
            if (!surface || currentGeneration() != generation) return;
            surface->preparePreview(target);
            auto stored = RawDevelopPresets::readPreset(preset);
            if (!stored) {
                quillmarsh::BufferedLogger::log("⚠️ preset unreadable: " +
                                                preset.lastPathComponent());
                return;
            }
            Renderer renderer;
            {
                // The generation is checked again after the file read. Copying the renderer lets
                // the lock go before the slow render, so bumpGeneration on the main thread doesn't
                // wait for it.
                std::lock_guard guard(lock_);
                if (generation_ != generation) return;
                renderer = renderer_;
            }
            const double started = platform::Clock::shared().uptime();
            std::any image = renderer ? renderer(target, stored->payload, size) : std::any{};
            const double elapsed = platform::Clock::shared().uptime() - started;
            if (!image.has_value()) return;
            platform::DispatchQueue::main().async([this, weakSurface, generation, target, preset,
                                                   size, elapsed, image = std::move(image)] {
                auto surface = weakSurface.lock();
                // Hovers change on this same thread, so no newer one can slip in between this
                // check and showPreview.
                if (!surface || currentGeneration() != generation) return;
                // The time covers the renderer call alone, rounded down: 0.0129 s is logged as 12
                // ms.
                quillmarsh::BufferedLogger::log(fmt::format(
                    "👁 preset hover “{}” on {} @{}px in {} ms",
                    preset.deletingPathExtension().lastPathComponent(), target.lastPathComponent(),
                    size, static_cast<long long>(std::floor(elapsed * 1000))));
                surface->showPreview(image, target);
            });
        });
}

void PresetHoverPreviewCenter::resetForTesting() {
    highlighted_.reset();
    // Counting on instead of returning to 0 keeps a timer started before the reset from matching.
    ++debounceToken_;
    fullscreen_.reset();
    grid_.reset();
    focused_ = nullptr;
    std::lock_guard guard(lock_);
    renderer_ = cachedDevelopedPreview;
}

}  // namespace cameraraw

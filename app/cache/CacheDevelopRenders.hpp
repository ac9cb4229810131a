// The cache's renders outside level generation: the neutral render record
// of an image ("neutral.heic" with "neutral.json" in its folder), pictures
// adopted as levels (a peer's render, an editor's render of an unreadable
// file), and developed pictures for the editor's preview and for export. It
// owns the develop engine's renderer and the background pause of a render;
// it has no lock of its own and reads and writes files on the calling
// thread. The level store names and records the files; the source facts,
// the written level's check and the log are the owner's `CacheFacts`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheFacts.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheDevelopRenders {
public:
    // What the engine renders with: the file developed at the first (largest)
    // edge and reduced to the others; empty: MGRawDevelopRenderer.
    using Renderer = std::function<std::vector<std::optional<cameraraw::MGDevelopedImage>>(
        const std::string& path, std::span<const std::int64_t> edges,
        const cameraraw::RawDevelopInputs& inputs, std::int32_t orientation)>;

    // The viewer's image or a recently visible one: its develops go first.
    using ForegroundTest = std::function<bool(const platform::URL&)>;

    // The record of "neutral.heic" ("neutral.json"); dates seconds since 2001.
    struct NeutralRenderMetadata {
        double sourceModificationDate = 0;
        std::int64_t sourceByteSize = 0;
        std::int64_t requestedLongEdge = 0;
        std::int64_t longEdge = 0;
        bool isHDR = false;
        std::int64_t formatVersion = 0;
        double createdAt = 0;
        bool operator==(const NeutralRenderMetadata&) const = default;
        std::string encoded() const;
        // None unless every key is there with its type.
        static std::optional<NeutralRenderMetadata> decode(std::string_view text);
    };
    struct NeutralRender {
        platform::URL url;
        std::int64_t longEdge = 0;
        bool isHDR = false;
        bool operator==(const NeutralRender&) const = default;
    };

    // `pauseBackground` holds background generation back for a render's time;
    // empty: the shared scheduler's interaction window.
    CacheDevelopRenders(CacheLevelStore& levels, Renderer renderer,
                        std::function<void(double seconds)> pauseBackground, CacheFacts facts,
                        ForegroundTest isForeground);
    CacheDevelopRenders(const CacheDevelopRenders&) = delete;
    CacheDevelopRenders& operator=(const CacheDevelopRenders&) = delete;

    // --- Neutral renders ---
    // 104004 for vector documents, else 100004.
    static std::int64_t neutralRenderFormatVersion(const platform::URL& imageURL);
    // The neutral render when its record matches this version of the source
    // (size, date within 1 ms), the format and the long edge asked.
    std::optional<NeutralRender> neutralRenderInfo(const platform::URL& imageURL,
                                                   std::int64_t requestedLongEdge) const;
    // A new hidden file name in the image's folder (made if missing); none
    // (logged) when the folder cannot be made.
    std::optional<platform::URL> neutralRenderStagingURL(const platform::URL& imageURL) const;

    // --- Adopted renders ---
    // An 8-bit sRGB picture stored as the image's levels with their record,
    // never enlarged; the files written. `ignoreSuffixOverride`: named by the
    // state alone, not verified.
    std::map<CacheLevel, platform::URL> adoptRenderedImage(
        const BitmapImage& image, const platform::URL& imageURL,
        const std::vector<CacheLevel>& resolutions, const XMPTransformState& state,
        bool ignoreSuffixOverride);
    // The developed levels go, then the render becomes the levels of `state`
    // (a neutral state keeps an existing neutral 2048 level instead).
    void adoptEditorRender(const BitmapImage& image, const platform::URL& imageURL,
                           const XMPTransformState& state);

    // --- Developed renders ---
    // The image developed with `inputs` at `longEdge` while holding the
    // develop engine (a picture `alreadyCached` answers after a wait stands
    // for it). Blocks the calling thread.
    std::optional<BitmapImage> developWithEngine(
        const platform::URL& imageURL, const cameraraw::RawDevelopInputs& inputs, int longEdge,
        bool pausesScheduler, std::function<std::optional<BitmapImage>()> alreadyCached = {}) const;
    // The smallest valid level of at least `minimumLongEdge` that decodes.
    std::optional<BitmapImage> cachedLevelImage(const platform::URL& imageURL, int minimumLongEdge,
                                                const XMPTransformState& state) const;
    // The image with `settings` through the engine, else (not RAW) the
    // decoder's picture with the user's turn and the develop applied.
    std::optional<BitmapImage> renderDeveloped(const platform::URL& imageURL,
                                               const std::optional<CameraRawSettings>& settings,
                                               int longEdge, bool pausesScheduler) const;

private:
    void log(std::string message) const { facts_.log(std::move(message)); }

    CacheLevelStore& levels_;
    const Renderer renderer_;
    const std::function<void(double)> pauseBackground_;
    const CacheFacts facts_;
    const ForegroundTest isForeground_;
};

}  // namespace quillmarsh

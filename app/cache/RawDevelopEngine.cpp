#include "app/cache/RawDevelopEngine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int developOrientation(XMPOrientation userRotation) {
    static constexpr int plain[] = {1, 6, 3, 8};
    static constexpr int mirrored[] = {2, 7, 4, 5};
    const int turns = userRotation.quarterTurnsCW & 3;
    return userRotation.mirrored ? mirrored[turns] : plain[turns];
}

BitmapImage bitmapOfDeveloped(const cameraraw::MGDevelopedImage& image) {
    const std::size_t values =
        std::size_t(std::max(image.width, 0)) * std::size_t(std::max(image.height, 0)) * 4;
    if (values == 0) return {};
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(values);
    if (image.bitsPerComponent == 16) {
        if (image.rgba16.size() != values) return {};
        for (std::size_t i = 0; i < values; ++i)
            (*pixels)[i] = std::uint8_t((std::uint32_t(image.rgba16[i]) * 255 + 32767) / 65535);
    } else {
        if (image.rgba8.size() != values) return {};
        std::copy(image.rgba8.begin(), image.rgba8.end(), pixels->begin());
    }
    // The fourth component carries nothing: the levels are opaque.
    for (std::size_t i = 3; i < values; i += 4) (*pixels)[i] = 255;
    return BitmapImage{image.width, image.height, std::move(pixels)};
}

std::map<int, BitmapImage> reducedLevels(BitmapImage largest,
                                         const std::vector<std::int64_t>& edges) {
    std::map<int, BitmapImage> levels;
    if (edges.empty() || largest.isEmpty()) return levels;
    levels[int(edges.front())] = largest;
    BitmapImage previous = std::move(largest);
    for (std::size_t i = 1; i < edges.size(); ++i) {
        const double aspect = double(previous.width) / double(previous.height);
        const double edge = double(edges[i]);
        const int width = std::max(1, int(aspect > 1 ? edge : edge * aspect));
        const int height = std::max(1, int(aspect > 1 ? edge / aspect : edge));
        auto scaled = platform::ImageSource::scaled(
            platform::ImageThumbnail{previous.width, previous.height, *previous.pixels}, width,
            height);
        if (!scaled) {
            BufferedLogger::log(fmt::format("⚠️ DEVELOP: failed to resize to {}px", edges[i]));
            continue;
        }
        previous =
            BitmapImage{scaled->width, scaled->height,
                        std::make_shared<std::vector<std::uint8_t>>(std::move(scaled->rgba))};
        levels[int(edges[i])] = previous;
    }
    return levels;
}

std::filesystem::path developCrashFencePath() {
    return platform::Paths::applicationSupport() / "develop-crash-fence.txt";
}

void quarantineCrashedDevelop() {
    auto fence = platform::FileSystem::readUTF8(developCrashFencePath());
    if (!fence || fence->empty()) return;
    quarantineProxyPath(*fence);
    (void)platform::FileSystem::removeItem(developCrashFencePath());
    BufferedLogger::log("🎞 DEVELOP: " + platform::URL::fileURL(*fence).lastPathComponent() +
                        " ha ucciso la sessione precedente durante lo sviluppo — in QUARANTENA per "
                        "questa build, si mostra l'anteprima incorporata");
}

MultiResolutionCache::DevelopEngine rawDevelopEngine(
    CachedLevelLookup alreadyCached, std::function<bool(const platform::URL&)> isForeground) {
    return [alreadyCached = std::move(alreadyCached), isForeground = std::move(isForeground)](
               const platform::URL& imageURL, const std::vector<int>& sizes,
               const XMPTransformState& state)
               -> std::expected<std::map<int, BitmapImage>, std::string> {
        const std::string path = imageURL.standardized().path();
        if (isProxyQuarantined(path)) return std::unexpected("quarantined in this build");
        std::vector<std::int64_t> edges(sizes.begin(), sizes.end());
        std::ranges::sort(edges, std::greater<>());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        std::erase_if(edges, [](std::int64_t edge) { return edge < 1; });
        if (edges.empty()) return std::map<int, BitmapImage>{};
        const std::string name = imageURL.lastPathComponent();
        const auto inputs = cameraraw::RawDevelopInputs::forImage(imageURL);
        const int orientation =
            developOrientation(XMPOrientationService::shared().userRotation(imageURL));

        const auto waitStart = std::chrono::steady_clock::now();
        DevelopEngineHold engine(isForeground && isForeground(imageURL), imageURL);
        if (secondsSince(waitStart) > 0.05 && alreadyCached) {
            if (auto cached = alreadyCached(imageURL, int(edges.front()), state)) {
                BufferedLogger::log(fmt::format(
                    "♻️ DEVELOP: {} → {}px già fatto da un'altra richiesta mentre "
                    "aspettavo il "
                    "motore — nessuno sviluppo",
                    name, edges.front()));
                return reducedLevels(std::move(*cached), edges);
            }
        }
        if (const double waited = secondsSince(waitStart); waited > 2.0)
            BufferedLogger::log(
                fmt::format("⏳ RAW DEVELOP: {} ha aspettato il motore {:.1f}s", name, waited));
        const auto renderStart = std::chrono::steady_clock::now();
        (void)platform::FileSystem::writeAtomically(developCrashFencePath(), path);
        const auto developed = cameraraw::MGRawDevelopRenderer::developLevels(
            imageURL.path(), edges, inputs, orientation);
        (void)platform::FileSystem::removeItem(developCrashFencePath());
        const double took = secondsSince(renderStart);
        ThumbnailScheduler::shared().extendInteractionWindow(took);

        std::map<int, BitmapImage> levels;
        for (std::size_t i = 0; i < edges.size() && i < developed.size(); ++i) {
            if (!developed[i]) continue;
            BitmapImage bitmap = bitmapOfDeveloped(*developed[i]);
            if (!bitmap.isEmpty()) levels[int(edges[i])] = std::move(bitmap);
        }
        if (levels.empty()) {
            BufferedLogger::log(fmt::format("❌ RAW DEVELOP FAILED: {} → {}px in {:.2f}s", name,
                                            edges.front(), took));
            return std::unexpected("the develop engine rendered nothing");
        }
        const auto& largest = levels.rbegin()->second;
        BufferedLogger::log(fmt::format("🎞 RAW DEVELOP: {} → {}px ({}x{}) in {:.2f}s", name,
                                        edges.front(), largest.width, largest.height, took));
        return levels;
    };
}

}  // namespace quillmarsh

/*
 * Turns a request for several sizes of one image into a single render followed by successive
 * reductions. The callable from rawDevelopEngine normalises the sizes and gathers the inputs, then
 * developOnEngine waits for the engine, renders the largest edge and passes the result through
 * bitmapOfDeveloped and reducedLevels. The crash fence file carries state between sessions: it
 * exists only around the render, so one found at start names the file whose render did not return.
 * quarantineCrashedDevelop therefore has to run before the first develop of a session, which
 * replaces and then removes the fence.
 */
#include "app/cache/RawDevelopEngine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawDevelopInputs.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageSource.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Waits and render times on the injectable clock, so that tests step them.
double secondsSince(double start) {
    return platform::Clock::shared().uptime() - start;
}

}  // namespace

int developOrientation(XMPOrientation userRotation) {
    static constexpr int plain[] = {1, 6, 3, 8};
    static constexpr int mirrored[] = {2, 7, 4, 5};
    // The mask keeps the table index within 0 to 3 for any count of turns: 5 becomes 1, and -1
    // becomes 3, which gives orientation 8 unmirrored.
    const int turns = userRotation.quarterTurnsCW & 3;
    return userRotation.mirrored ? mirrored[turns] : plain[turns];
}

BitmapImage bitmapOfDeveloped(const cameraraw::MGDevelopedImage& image) {
    // Negative sides count as 0 and lead to the empty result. The product is formed in size_t,
    // because width times height times 4 can exceed an int.
    const std::size_t values =
        std::size_t(std::max(image.width, 0)) * std::size_t(std::max(image.height, 0)) * 4;
    if (values == 0) return {};
    const bool deep = image.bitsPerComponent == 16;
    // The copy loops index the source without checks, so its length must be exactly four values
    // per pixel.
    if ((deep ? image.rgba16.size() : image.rgba8.size()) != values) return {};
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(values);
    std::shared_ptr<std::vector<std::uint16_t>> deepPixels;
    if (deep) deepPixels = std::make_shared<std::vector<std::uint16_t>>(values);
    // In bands of rows: an export is tens of millions of values. The fourth
    // component carries nothing: the levels are opaque.
    constexpr int bandRows = 64;
    const std::size_t rowValues = std::size_t(image.width) * 4;
    // The band count is rounded up: 130 rows make (130 + 63) / 64 = 3 bands, and the last one,
    // starting at row 128, is cut at the end of the buffer. Bands write separate ranges, so they
    // need no lock.
    platform::parallelBands((image.height + bandRows - 1) / bandRows, 0, [&](int band) {
        const std::size_t first = std::size_t(band) * bandRows * rowValues;
        const std::size_t end = std::min(values, first + bandRows * rowValues);
        std::uint8_t* out = pixels->data();
        if (deep) {
            std::uint16_t* wide = deepPixels->data();
            for (std::size_t i = first; i < end; ++i) {
                // Scales 0..65535 to 0..255 with rounding to the nearest: 128 gives 0, 129 gives 1
                // and 65535 gives 255. The largest intermediate, 16744192, fits in 32 bits.
                out[i] = std::uint8_t((std::uint32_t(image.rgba16[i]) * 255 + 32767) / 65535);
                wide[i] = image.rgba16[i];
            }
            for (std::size_t i = first + 3; i < end; i += 4) wide[i] = 65535;
        } else {
            std::copy(image.rgba8.begin() + std::ptrdiff_t(first),
                      image.rgba8.begin() + std::ptrdiff_t(end), out + first);
        }
        for (std::size_t i = first + 3; i < end; i += 4) out[i] = 255;
    });
    return BitmapImage{image.width, image.height, std::move(pixels), std::move(deepPixels)};
}

std::map<int, BitmapImage> reducedLevels(BitmapImage largest,
                                         const std::vector<std::int64_t>& edges) {
    std::map<int, BitmapImage> levels;
    if (edges.empty() || largest.isEmpty()) return levels;
    // Levels are keyed by the edge asked for, not by the side of the picture, so a picture smaller
    // than the request is still found under the requested size.
    levels[int(edges.front())] = largest;
    BitmapImage previous = std::move(largest);
    // Each smaller level is drawn from the one before at 8 bits a component,
    // its sides truncated; a side of nothing cannot be drawn.
    for (std::size_t i = 1; i < edges.size(); ++i) {
        // The long side takes the edge and the other follows the aspect: 3000x2000 at 1000 gives
        // 1000x666, and 2000x3000 gives 666x1000. A strip of 10000x5 at 256 comes to a height of 0
        // and is skipped.
        const double aspect = double(previous.width) / double(previous.height);
        const double edge = double(edges[i]);
        const int width = int(aspect > 1 ? edge : edge * aspect);
        const int height = int(aspect > 1 ? edge / aspect : edge);
        platform::ImageThumbnail source{previous.width, previous.height, *previous.pixels};
        // A deep source goes into the reduction at 16 bits and is rounded only afterwards. The
        // reduced level is stored without deep pixels, so just the largest level can have them.
        if (previous.deepPixels) source.rgba16 = *previous.deepPixels;
        std::optional<platform::ImageThumbnail> scaled;
        if (width >= 1 && height >= 1)
            if (auto drawn = platform::ImageSource::scaled(source, width, height))
                scaled = std::move(*drawn);
        if (!scaled) {
            BufferedLogger::log(fmt::format("⚠️ DEVELOP: failed to resize to {}px", edges[i]));
            // The failed edge is absent from the result, and the next one is drawn from the last
            // picture that succeeded.
            continue;
        }
        if (scaled->isDeep()) scaled->roundDeepPixels();
        previous = BitmapImage{scaled->width, scaled->height,
                               std::make_shared<std::vector<std::uint8_t>>(std::move(scaled->rgba)),
                               nullptr};
        levels[int(edges[i])] = previous;
    }
    return levels;
}

std::filesystem::path developCrashFencePath() {
    return platform::Paths::applicationSupport() / "develop-crash-fence.txt";
}

void quarantineCrashedDevelop() {
    // The path's bytes, UTF-8 or not.
    const auto bytes = platform::FileSystem::readFile(developCrashFencePath());
    // No fence, or an empty one, means there is nothing to quarantine.
    if (!bytes || bytes->empty()) return;
    const std::string fence(bytes->begin(), bytes->end());
    // Quarantining comes before the fence is removed, so an interruption between the two leaves
    // the fence for the next start.
    quarantineProxyPath(fence);
    (void)platform::FileSystem::removeItem(developCrashFencePath());
    BufferedLogger::log("🎞 DEVELOP: " + platform::URL::fileURL(fence).lastPathComponent() +
                        " ha ucciso la sessione precedente durante lo sviluppo — in QUARANTENA per "
                        "questa build, si mostra l'anteprima incorporata");
}

namespace {

// Expects at least one edge. The word "neutral" covers the develop values alone; a profile, OFX or
// denoise is named separately after it.
std::string developDescription(const EngineDevelop& request, const BitmapImage& largest) {
    const auto& in = request.inputs;
    const std::string extension = platform::FileFacts::lowercasedExtension(request.imageURL);
    std::string text = fmt::format(
        "🎞 {}: {} → {}px ({}x{}, {}",
        platform::FileFacts::cameraRawExtensions.contains(extension) ? "RAW DEVELOP" : "DEVELOP",
        request.imageURL.lastPathComponent(), request.edges.front(), largest.width, largest.height,
        cameraraw::developValuesAreNeutral(std::vector<double>(in.values.begin(), in.values.end()),
                                           std::nullopt)
            ? "neutral"
            : "developed");
    if (in.iccPath) text += " profile=" + std::filesystem::path(*in.iccPath).filename().string();
    if (in.ofxEnabled && in.ofxPlugin && !in.ofxPlugin->empty()) text += " +OFX";
    if (in.denoise) text += " +denoise";
    return text + ")";
}

}  // namespace

std::map<int, BitmapImage> developOnEngine(const EngineDevelop& request,
                                           const EngineRenderer& render,
                                           const std::function<void(double)>& pauseBackground) {
    std::map<int, BitmapImage> levels;
    // Tested before the engine is taken, so a quarantined file neither waits nor holds up others.
    // The standardized path is used here and in the fence, so the name read back after a crash
    // matches this lookup.
    if (request.edges.empty() || isProxyQuarantined(request.imageURL.standardized().path()))
        return levels;
    const std::string name = request.imageURL.lastPathComponent();
    const std::string path = request.imageURL.standardized().path();
    const int orientation =
        developOrientation(XMPOrientationService::shared().userRotation(request.imageURL));

    const double waitStart = platform::Clock::shared().uptime();
    // The hold lasts to the end of the function and so also covers the conversion and the
    // reductions.
    DevelopEngineHold engine(request.foreground, request.imageURL);
    // A longer wait suggests that another request was developing, perhaps this very image. After
    // 0.01 s the render starts at once; after 0.3 s the lookup is asked first. A hit returns
    // before the fence is written and without pausing background work.
    if (secondsSince(waitStart) > 0.05 && request.alreadyCached) {
        if (auto cached = request.alreadyCached()) {
            BufferedLogger::log(fmt::format(
                "♻️ DEVELOP: {} → {}px già fatto da un'altra richiesta mentre aspettavo il "
                "motore — nessuno sviluppo",
                name, request.edges.front()));
            return reducedLevels(std::move(*cached), request.edges);
        }
    }
    if (const double waited = secondsSince(waitStart); waited > 2.0)
        BufferedLogger::log(
            fmt::format("⏳ RAW DEVELOP: {} ha aspettato il motore {:.1f}s", name, waited));
    const double renderStart = platform::Clock::shared().uptime();
    // Written only once the engine is held and a render is certain, so the fence names the file
    // being rendered and not one that is waiting. It is removed right after the render, before the
    // conversion.
    writeCrashFence(developCrashFencePath(), path);
    // One develop at the largest size; the smaller levels are reduced from it.
    const std::span<const std::int64_t> largest(request.edges.data(), 1);
    const auto developed =
        render ? render(request.imageURL.path(), largest, request.inputs, orientation)
               : cameraraw::MGRawDevelopRenderer::developLevels(request.imageURL.path(), largest,
                                                                request.inputs, orientation);
    (void)platform::FileSystem::removeItem(developCrashFencePath());
    const double took = secondsSince(renderStart);

    // An empty list, an empty first entry and a buffer that does not match its size all leave the
    // levels empty and end in the failure branch, which does not pause background work.
    if (!developed.empty() && developed.front())
        levels = reducedLevels(bitmapOfDeveloped(*developed.front()), request.edges);
    if (levels.empty()) {
        BufferedLogger::log(fmt::format("❌ RAW DEVELOP FAILED: {} → {}px in {:.2f}s", name,
                                        request.edges.front(), took));
        return levels;
    }
    // The first edge is present whenever the map is not empty, since reducedLevels stores it
    // before any reduction.
    BufferedLogger::log(fmt::format(
        "{} in {:.2f}s", developDescription(request, levels.at(int(request.edges.front()))), took));
    // Background work is held back for as long as the render took: a render of 1.8 s asks for 1.8
    // s.
    if (request.pausesScheduler) {
        if (pauseBackground)
            pauseBackground(took);
        else
            ThumbnailScheduler::shared().extendInteractionWindow(took);
    }
    return levels;
}

MultiResolutionCache::DevelopEngine rawDevelopEngine(
    CachedLevelLookup alreadyCached, std::function<bool(const platform::URL&)> isForeground) {
    return [alreadyCached = std::move(alreadyCached), isForeground = std::move(isForeground)](
               const platform::URL& imageURL, const std::vector<int>& sizes,
               const XMPTransformState& state)
               -> std::expected<std::map<int, BitmapImage>, std::string> {
        // Reported as an error here, because the empty map from developOnEngine would not tell the
        // caller why nothing came back.
        if (isProxyQuarantined(imageURL.standardized().path()))
            return std::unexpected("quarantined in this build");
        EngineDevelop request;
        request.imageURL = imageURL;
        request.edges.assign(sizes.begin(), sizes.end());
        // Sorting comes first because unique removes only neighbouring duplicates, and the first
        // edge must be the largest. Sizes 512, 2048, 512, 0 become 2048, 512.
        std::ranges::sort(request.edges, std::greater<>());
        request.edges.erase(std::unique(request.edges.begin(), request.edges.end()),
                            request.edges.end());
        std::erase_if(request.edges, [](std::int64_t edge) { return edge < 1; });
        // Having no usable size is a success with no levels, unlike a render that yields nothing.
        if (request.edges.empty()) return std::map<int, BitmapImage>{};
        request.inputs = cameraraw::RawDevelopInputs::forImage(imageURL);
        request.foreground = isForeground && isForeground(imageURL);
        // The lookup captures by reference, which holds because developOnEngine calls it before
        // returning, while the request and the arguments are alive. It must not be stored beyond
        // this call.
        if (alreadyCached)
            request.alreadyCached = [&alreadyCached, &imageURL, &request, &state] {
                return alreadyCached(imageURL, int(request.edges.front()), state);
            };
        auto levels = developOnEngine(request);
        if (levels.empty()) return std::unexpected("the develop engine rendered nothing");
        return levels;
    };
}

}  // namespace quillmarsh

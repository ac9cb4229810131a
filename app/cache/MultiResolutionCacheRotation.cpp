// Turning an image: the rotation gate that parks its requests, the sidecar
// write, and cached levels turned instead of rendered again.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {

using platform::FileFacts::lowercasedExtension;

}  // namespace

// Turns an image by quarter turns: the sidecar gets the new orientation, then levels cached under
// the old transform state are turned and filed under the new one, sparing a render. turnImage
// drives this between beginRotation and endRotation and reports on the main queue. The old state
// has to be read before the sidecar changes, since it locates the levels to turn. A shape test
// keeps rotateCachedLevels from building on a level that contradicts its orientation, and
// checkLevelGeometry discards levels by the same test. Apart from turning, warmFirstLevels
// prepares the first few images of a list.
platform::DispatchQueue MultiResolutionCache::rotationQueue() {
    // A function-local static, so the queue is made on the first call and shared by all caches in
    // the process.
    static const platform::DispatchQueue queue("mossgardener.cache.rotation",
                                               platform::QoS::utility);
    return queue;
}

bool MultiResolutionCache::deferWhileRotating(const platform::URL& imageURL,
                                              std::function<void()> resume) {
    return rotationGate_.deferWhileRotating(imageURL, std::move(resume));
}

void MultiResolutionCache::endRotation(const platform::URL& imageURL) {
    rotationGate_.endRotation(imageURL);
}

bool MultiResolutionCache::isInternalInvalidation(const platform::URL& imageURL) const {
    return watch_.isInternalInvalidation(imageURL);
}

void MultiResolutionCache::setRepublishHook(RepublishHook hook) {
    hooks_.setRepublishHook(std::move(hook));
}

MultiResolutionCache::RepublishHook MultiResolutionCache::republishHook() const {
    return hooks_.republishHook();
}

// The sidecar write, the decoding and the level files are all done on the calling thread before
// this returns; only the reports, and a possible new render, are queued.
void MultiResolutionCache::turnImage(const platform::URL& imageURL,
                                     std::shared_ptr<SidecarUndoTransaction> transaction,
                                     int quarterTurns, TurnCompletion completion) {
    // An empty completion becomes a no-op, so both blocks below can call it without a test.
    if (!completion) completion = [](XMPWriterResult<XMPOrientation>) {};
    // Must come before the write: afterwards xmpTransform would describe the turned image, and the
    // old levels could no longer be found.
    const XMPTransformState oldState = xmpTransform(imageURL);
    rotationGate_.beginRotation(imageURL);
    watch_.noteInternalInvalidation(imageURL);
    auto write = [&] { return XMPOrientationService::shared().rotate(imageURL, quarterTurns); };
    XMPWriterResult<XMPOrientation> turned =
        transaction ? SidecarUndoHook::withTransaction(transaction, write) : write();
    // A failed write leaves the cached levels alone and posts no notification; only the completion
    // hears of it.
    if (!turned) {
        platform::DispatchQueue::main().async([completion, turned] { completion(turned); });
    } else {
        watch_.noteInternalInvalidation(imageURL);
        rotateCachedLevels(imageURL, quarterTurns, oldState);
        watch_.noteInternalInvalidation(imageURL);
        RepublishHook republish = hooks_.republishHook();
        // Queued after the levels are turned, so observers that reload can find them. The hook is
        // copied beforehand, so the block does not need the cache itself.
        platform::DispatchQueue::main().async([imageURL, republish, completion, turned] {
            platform::NotificationCenter::defaultCenter().post(ImageRotationChanged{imageURL});
            if (republish) republish(imageURL);
            completion(turned);
        });
    }
    endRotation(imageURL);
}

// Gives nothing unless both recorded sides are positive, so callers may divide by them. A record
// without an orientation counts as 1, upright.
std::optional<MultiResolutionCache::SourceGeometry> MultiResolutionCache::recordedSourceGeometry(
    const platform::URL& imageURL, const XMPTransformState& state) const {
    const auto record = readRecord(imageURL, state);
    if (!record || !record->sourceWidth || !record->sourceHeight || *record->sourceWidth <= 0 ||
        *record->sourceHeight <= 0)
        return std::nullopt;
    return SourceGeometry{*record->sourceWidth, *record->sourceHeight,
                          record->sourceOrientation.value_or(1)};
}

// Tells whether the image should be shown wider than tall, or nothing where the orientation alone
// cannot decide it: raw files, crops, straightening of 0.01 or more, a rotation, or an overriding
// suffix provider. With readSource the given sizes are ignored and read from the source.
std::optional<bool> MultiResolutionCache::expectedLandscape(const platform::URL& imageURL,
                                                            const XMPTransformState& state,
                                                            std::int64_t width,
                                                            std::int64_t height,
                                                            std::int64_t orientation,
                                                            bool readSource) {
    if (isRawExtension(lowercasedExtension(imageURL)) || state.hasCrop ||
        (state.mgStraighten && std::abs(*state.mgStraighten) >= 0.01) || state.rotation != 0)
        return std::nullopt;
    if (const auto provider = cacheSuffixOverrideProvider(); provider && provider(imageURL))
        return std::nullopt;
    if (readSource) {
        const auto geometry = sourceGeometry(imageURL);
        if (!geometry) return std::nullopt;
        width = geometry->width;
        height = geometry->height;
        orientation = geometry->orientation;
    }
    if (width == height) return std::nullopt;
    // The sidecar's orientation wins over the source's. Values 5 to 8 swap the axes: 6000×4000
    // with orientation 6 is shown as 4000×6000, so the answer is false.
    const std::int64_t o = state.orientation.value_or(orientation);
    return o >= 5 && o <= 8 ? width < height : height < width;
}

// True only when the level lies the wrong way and its proportions are those of the expected image
// on its side. Every doubt gives false, so a level is not rejected for lack of facts.
bool MultiResolutionCache::isQuarterTurnedLevel(const platform::URL& imageURL,
                                                const XMPTransformState& state, int width,
                                                int height) {
    if (width == height || width <= 0 || height <= 0) return false;
    const auto recorded = recordedSourceGeometry(imageURL, state);
    // Without a record these are placeholders: the last argument then makes expectedLandscape read
    // the source instead.
    const SourceGeometry given = recorded.value_or(SourceGeometry{});
    const auto landscape = expectedLandscape(imageURL, state, given.width, given.height,
                                             given.orientation, !recorded);
    if (!landscape || (width > height) == *landscape) return false;
    const auto geometry = recorded ? recorded : sourceGeometry(imageURL);
    if (!geometry) return false;
    const std::int64_t o = state.orientation.value_or(geometry->orientation);
    const bool odd = o >= 5 && o <= 8;
    const double shownW = double(odd ? geometry->height : geometry->width);
    const double shownH = double(odd ? geometry->width : geometry->height);
    if (shownW <= 0 || shownH <= 0) return false;
    const double r = shownW / shownH;
    // Compares with the inverse ratio, within 1%. For an expected 6000×4000, r is 1.5 and 1/r
    // about 0.667: a 200×300 level matches, while 100×200 gives 0.5 and is left alone.
    return std::abs(double(width) / double(height) - 1.0 / r) <= 0.01 / r;
}

// True means the level was judged turned and its removal requested, so the caller should no longer
// use it.
bool MultiResolutionCache::checkLevelGeometry(int width, int height,
                                              const platform::URL& imageURL, Resolution level) {
    const XMPTransformState state = xmpTransform(imageURL);
    if (!isQuarterTurnedLevel(imageURL, state, width, height)) return false;
    (void)platform::FileSystem::removeItem(levelURL(imageURL, level, state).path());
    log(fmt::format("🧭 GEOMETRIA: {} @{}px ({}×{}) è girata di un quarto rispetto a "
                    "tiff:Orientation {} — livello buttato e rifatto",
                    imageURL.lastPathComponent(), pixelSize(level), width, height,
                    state.orientation ? std::to_string(*state.orientation) : "—"));
    return true;
}

void MultiResolutionCache::rotateCachedLevels(const platform::URL& imageURL, int quarterTurns,
                                              const XMPTransformState& oldState) {
    // Brings any count into 0 to 3, negatives included: -1 becomes 3, and 5 becomes 1.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return;
    const XMPTransformState newState = xmpTransform(imageURL);
    if (newState == oldState) return;
    const std::string prefix = "🔄 ROTATE: " + imageURL.lastPathComponent();
    const auto largestFirst = {Resolution::large, Resolution::medium, Resolution::small,
                               Resolution::tiny};
    std::optional<Resolution> source;
    // The largest valid level is the source, so that the others are scaled down from it and as
    // many as possible can be made.
    for (Resolution level : largestFirst) {
        if (isCacheValid(imageURL, level, oldState)) {
            source = level;
            break;
        }
    }
    if (!source) {
        log(prefix + " — nessun livello da girare, si rigenera");
        return;
    }
    const int sourceSize = pixelSize(*source);
    auto decoded = platform::ImageSource::decode(levelURL(imageURL, *source, oldState).path(),
                                                 platform::SampleDepth::source);
    if (!decoded) {
        log(fmt::format("{} — il livello {}px non si legge, si rigenera", prefix, sourceSize));
        return;
    }
    // Turning a level that is already wrong would carry the error over to the new key, where it
    // would pass for a good one.
    if (isQuarterTurnedLevel(imageURL, oldState, decoded->width, decoded->height)) {
        log(fmt::format(
            "{} — il livello {}px della chiave di prima (_x{}, {}×{}) e' girato di "
            "un quarto rispetto a cio' che quell'orientamento impone: non ci si "
            "costruisce sopra, si rigenera",
            prefix, sourceSize, oldState.cacheFingerprint(), decoded->width, decoded->height));
        return;
    }
    const LevelImage turnedImage = CacheLevelGenerator::orientedLevel(
        std::make_shared<const platform::ImageThumbnail>(std::move(*decoded)), false, turns);
    if (!turnedImage) {
        log(fmt::format("{} — il livello {}px non si e' potuto girare, si rigenera", prefix,
                        sourceSize));
        return;
    }
    std::vector<int> sizes;
    // Levels larger than the source are left out rather than enlarged; they have to be generated
    // in the usual way.
    for (Resolution level : allCacheLevels)
        if (pixelSize(level) <= sourceSize) sizes.push_back(pixelSize(level));
    const auto scaled = drawLevelImage(turnedImage, sizes);

    std::set<Resolution> written;
    for (int size : sizes) {
        const auto it = scaled.find(size);
        if (it == scaled.end() || !it->second) continue;
        // Safe to dereference, since each size came from pixelSize of a level.
        const Resolution level = *levelFromPixels(size);
        const platform::URL url = levelURL(imageURL, level, newState);
        if (!platform::FileSystem::createDirectories(
                std::filesystem::path(url.path()).parent_path()))
            continue;
        if (!writeLevelFile(*it->second, url.path(), level)) continue;
        written.insert(level);
    }
    // The record comes after the files and names just the levels that were written. If it fails,
    // no invalidation is posted from here.
    if (written.empty() || !writeRecord(imageURL, newState, sourceGeometry(imageURL),
                                        platform::Date::now().secondsSinceReferenceDate, written)) {
        log(prefix + " — nessun livello da girare, si rigenera");
        return;
    }
    std::string list;
    for (Resolution level : written) {
        verifyWrittenEntry(imageURL, level, newState);
        list += (list.empty() ? "" : ",") + std::to_string(pixelSize(level));
    }
    log(fmt::format("{} → {} px girati dalla cache (tiff:Orientation {})", prefix, list,
                    newState.orientation ? std::to_string(*newState.orientation) : "—"));
    postOnMain(CacheInvalidated{imageURL});

    // With a crop, a straightening or a plugin the turned pixels serve only for the time being:
    // the same levels are rendered again in the background, and a second invalidation announces
    // them.
    const bool rerender = oldState.hasCrop ||
                          (oldState.mgStraighten && std::abs(*oldState.mgStraighten) >= 0.01) ||
                          !oldState.ofxPlugin.value_or("").empty();
    if (!rerender) return;
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([this, alive, imageURL, written, newState] {
            if (alive.expired()) return;
            for (Resolution level : written) (void)generateLevel(imageURL, level, newState);
            postOnMain(CacheInvalidated{imageURL});
        });
}

// Takes at most the first four images, each as its own job, so they may finish in any order.
void MultiResolutionCache::warmFirstLevels(const std::vector<platform::URL>& urls,
                                           CacheLevel level) {
    const std::size_t count = std::min<std::size_t>(urls.size(), 4);
    std::weak_ptr<bool> alive = alive_;
    for (std::size_t i = 0; i < count; ++i) {
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            .async([this, alive, imageURL = urls[i], level] {
                if (alive.expired()) return;
                const XMPTransformState state = xmpTransform(imageURL);
                if (isCacheValid(imageURL, level, state) || isKnownUndecodable(imageURL)) return;
                const std::string key = singleKey(imageURL, level, state);
                // A key already being generated is left to whoever started it. Once start
                // succeeds, finish must be reached, or those waiting on the key would get no
                // result.
                if (!generations_.start(key)) return;
                LevelFileResult result = std::unexpected(CacheFailure{});
                if (auto made = generateLevel(imageURL, level, state)) {
                    result = made->first;
                } else {
                    markUndecodable(imageURL, 1, made.error().description());
                    result = std::unexpected(made.error());
                }
                // Waiters get the outcome whether it is a level or a failure; the thumbnail notice
                // goes out only for a tiny level that was made.
                for (const auto& waiter : generations_.finish(key)) waiter(result);
                if (result && level == Resolution::tiny) postThumbnailReady(imageURL);
            });
    }
}

}  // namespace quillmarsh

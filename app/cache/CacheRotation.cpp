/*
 * Turns an image by rewriting its sidecar orientation and then turning the pictures already
 * cached, which avoids a full render. A turn closes the gate, writes the sidecar, stores turned
 * copies of the old state's levels under the new state, announces the change on the main queue and
 * opens the gate again. The old state must be read before the sidecar is written, because it is
 * what finds the existing levels. The geometry check serves two sides: callers use it to throw
 * away a wrongly turned level, and the turn itself uses it to refuse one as its starting picture.
 */
#include "app/cache/CacheRotation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {

using platform::FileFacts::lowercasedExtension;

}  // namespace

CacheRotation::CacheRotation(CacheLevelStore& levels, CacheFileWatch& watch,
                             CacheLevelGenerator& generator, const CacheLaunchHooks& launchHooks,
                             CacheFacts facts, std::weak_ptr<bool> alive)
    : levels_(levels),
      watch_(watch),
      generator_(generator),
      launchHooks_(launchHooks),
      facts_(std::move(facts)),
      alive_(std::move(alive)) {}

platform::DispatchQueue CacheRotation::queue() {
    static const platform::DispatchQueue queue("mossgardener.cache.rotation",
                                               platform::QoS::utility);
    return queue;
}

bool CacheRotation::deferWhileRotating(const platform::URL& imageURL,
                                       std::function<void()> resume) {
    return gate_.deferWhileRotating(imageURL, std::move(resume));
}

void CacheRotation::turnImage(const platform::URL& imageURL,
                              std::shared_ptr<SidecarUndoTransaction> transaction, int quarterTurns,
                              TurnCompletion completion) {
    // An empty std::function throws when called, so a missing completion becomes one that does
    // nothing and both branches below can call it untested.
    if (!completion) completion = [](XMPWriterResult<XMPOrientation>) {};
    // Taken before the write: afterwards the transform read from the image carries the new
    // orientation, and the levels stored under the old one could no longer be looked up.
    const XMPTransformState oldState = facts_.xmpTransform(imageURL);
    gate_.beginRotation(imageURL);
    watch_.noteInternalInvalidation(imageURL);
    auto write = [&] { return XMPOrientationService::shared().rotate(imageURL, quarterTurns); };
    XMPWriterResult<XMPOrientation> turned =
        transaction ? SidecarUndoHook::withTransaction(transaction, write) : write();
    // A failed write leaves the cached levels as they are and posts no change; only the completion
    // hears of it, on the main queue as in the other case.
    if (!turned) {
        platform::DispatchQueue::main().async([completion, turned] { completion(turned); });
    } else {
        watch_.noteInternalInvalidation(imageURL);
        rotateCachedLevels(imageURL, quarterTurns, oldState);
        watch_.noteInternalInvalidation(imageURL);
        CacheLaunchHooks::RepublishHook republish = launchHooks_.republishHook();
        platform::DispatchQueue::main().async([imageURL, republish, completion, turned] {
            platform::NotificationCenter::defaultCenter().post(ImageRotationChanged{imageURL});
            if (republish) republish(imageURL);
            completion(turned);
        });
    }
    // Reached after success and failure alike, so parked requests do not stay parked. On success
    // the turned levels have been dealt with by now, and a resumed request can find them; it may
    // still run before the main queue block above.
    gate_.endRotation(imageURL);
}

std::optional<CacheSourceGeometry> CacheRotation::recordedSourceGeometry(
    const platform::URL& imageURL, const XMPTransformState& state) const {
    const auto record = levels_.readRecord(imageURL, state);
    // A record with a missing or non-positive side counts as no record, which sends the callers to
    // the source itself.
    if (!record || !record->sourceWidth || !record->sourceHeight || *record->sourceWidth <= 0 ||
        *record->sourceHeight <= 0)
        return std::nullopt;
    return CacheSourceGeometry{*record->sourceWidth, *record->sourceHeight,
                               record->sourceOrientation.value_or(1)};
}

std::optional<bool> CacheRotation::expectedLandscape(const platform::URL& imageURL,
                                                     const XMPTransformState& state,
                                                     std::int64_t width, std::int64_t height,
                                                     std::int64_t orientation,
                                                     const SourceGeometryLook* readSource) const {
    if (platform::FileFacts::cameraRawExtensions.contains(lowercasedExtension(imageURL)) ||
        state.hasCrop || (state.mgStraighten && std::abs(*state.mgStraighten) >= 0.01) ||
        state.rotation != 0)
        return std::nullopt;
    if (const auto provider = launchHooks_.cacheSuffixOverrideProvider();
        provider && provider(imageURL))
        return std::nullopt;
    // The source is read only after the refusals above, so an image the test cannot judge costs no
    // read. The values read replace the width, height and orientation passed in.
    if (readSource) {
        const auto geometry = (*readSource)(imageURL);
        if (!geometry) return std::nullopt;
        width = geometry->width;
        height = geometry->height;
        orientation = geometry->orientation;
    }
    if (width == height) return std::nullopt;
    // The state's orientation wins over the source's own. Values 5 to 8 swap the axes: a 6000×4000
    // source with orientation 6 is shown 4000×6000, so the answer is false, meaning portrait.
    const std::int64_t o = state.orientation.value_or(orientation);
    return o >= 5 && o <= 8 ? width < height : height < width;
}

bool CacheRotation::isQuarterTurnedLevel(const platform::URL& imageURL,
                                         const XMPTransformState& state, int width, int height,
                                         const SourceGeometryLook& look) const {
    if (width == height || width <= 0 || height <= 0) return false;
    const auto recorded = recordedSourceGeometry(imageURL, state);
    const CacheSourceGeometry given = recorded.value_or(CacheSourceGeometry{});
    // Without a record the zero-argument geometry in `given` is only a filler: passing `look`
    // makes expectedLandscape overwrite it before use.
    const auto landscape = expectedLandscape(imageURL, state, given.width, given.height,
                                             given.orientation, recorded ? nullptr : &look);
    // A level lying the way it should is not turned, and most of the work ends here. The opposite
    // way alone proves nothing yet, so the proportions are compared below.
    if (!landscape || (width > height) == *landscape) return false;
    const auto geometry = recorded ? recorded : look(imageURL);
    if (!geometry) return false;
    const std::int64_t o = state.orientation.value_or(geometry->orientation);
    const bool odd = o >= 5 && o <= 8;
    const double shownW = double(odd ? geometry->height : geometry->width);
    const double shownH = double(odd ? geometry->width : geometry->height);
    if (shownW <= 0 || shownH <= 0) return false;
    const double r = shownW / shownH;
    // Turned means that the level's ratio is the inverse of the expected one, within 1 %. For a
    // source shown 4000×6000, 1/r is 1.5: a 1024×683 level gives 1.499 and is turned, while
    // 1024×768 gives 1.333, misses the 0.015 margin and is kept.
    return std::abs(double(width) / double(height) - 1.0 / r) <= 0.01 / r;
}

bool CacheRotation::checkLevelGeometry(int width, int height, const platform::URL& imageURL,
                                       CacheLevel level) {
    return checkLevelGeometry(width, height, imageURL, level, facts_.xmpTransform(imageURL));
}

bool CacheRotation::checkLevelGeometry(int width, int height, const platform::URL& imageURL,
                                       CacheLevel level, const XMPTransformState& state,
                                       const SourceGeometryLook& look) {
    // `state` must be the one the level was found with, since it selects both the record consulted
    // here and the file removed below.
    if (!isQuarterTurnedLevel(imageURL, state, width, height, look ? look : facts_.sourceGeometry))
        return false;
    (void)platform::FileSystem::removeItem(levels_.levelURL(imageURL, level, state).path());
    log(
        fmt::format("🧭 GEOMETRIA: {} @{}px ({}×{}) è girata di un quarto rispetto a "
                    "tiff:Orientation {} — livello buttato e rifatto",
                    imageURL.lastPathComponent(), pixelSize(level), width, height,
                    state.orientation ? std::to_string(*state.orientation) : "—"));
    return true;
}

void CacheRotation::rotateCachedLevels(const platform::URL& imageURL, int quarterTurns,
                                       const XMPTransformState& oldState) {
    // The remainder keeps its sign in C++, so 4 is added to bring it into 0 to 3: -1 becomes 3, 5
    // becomes 1 and -4 becomes 0, which needs no work.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return;
    // Read after the sidecar write, so this is the state the turned levels are filed under. If it
    // equals the old one, the existing levels already answer for it, and turning them would spoil
    // them.
    const XMPTransformState newState = facts_.xmpTransform(imageURL);
    if (newState == oldState) return;
    const std::string prefix = "🔄 ROTATE: " + imageURL.lastPathComponent();
    const auto largestFirst = {CacheLevel::large, CacheLevel::medium, CacheLevel::small,
                               CacheLevel::tiny};
    std::optional<CacheLevel> source;
    // The largest valid level is the one to start from, because the others can then be drawn by
    // shrinking it.
    for (CacheLevel level : largestFirst) {
        if (levels_.isValid(imageURL, level, oldState)) {
            source = level;
            break;
        }
    }
    if (!source) {
        log(prefix + " — nessun livello da girare, si rigenera");
        return;
    }
    const int sourceSize = pixelSize(*source);
    auto decoded = platform::ImageSource::decode(
        levels_.levelURL(imageURL, *source, oldState).path(), platform::SampleDepth::source);
    if (!decoded) {
        log(fmt::format("{} — il livello {}px non si legge, si rigenera", prefix, sourceSize));
        return;
    }
    // A level already lying wrong under the old state would pass its error on to the new one,
    // where it would look freshly made. Where the check does not apply, as with a crop, the level
    // is accepted.
    if (isQuarterTurnedLevel(imageURL, oldState, decoded->width, decoded->height,
                             facts_.sourceGeometry)) {
        log(fmt::format(
            "{} — il livello {}px della chiave di prima (_x{}, {}×{}) e' girato di "
            "un quarto rispetto a cio' che quell'orientamento impone: non ci si "
            "costruisce sopra, si rigenera",
            prefix, sourceSize, oldState.cacheFingerprint(), decoded->width, decoded->height));
        return;
    }
    // `decoded` is moved from here, so its width and height have to be read before this point.
    const LevelImage turnedImage = CacheLevelGenerator::orientedLevel(
        std::make_shared<const platform::ImageThumbnail>(std::move(*decoded)), false, turns);
    if (!turnedImage) {
        log(fmt::format("{} — il livello {}px non si e' potuto girare, si rigenera", prefix,
                        sourceSize));
        return;
    }
    std::vector<int> sizes;
    // Sizes above the source level are left out rather than enlarged: starting from the medium
    // level, no large one is written.
    for (CacheLevel level : allCacheLevels)
        if (pixelSize(level) <= sourceSize) sizes.push_back(pixelSize(level));
    const auto scaled = CacheLevelGenerator::drawLevelImage(turnedImage, sizes);

    // Named so that it lives to the end of the function and spans the level files, the record and
    // the checks after them; an unnamed temporary would end on this line.
    const CacheLevelStore::WriteHold hold(levels_, imageURL);
    std::set<CacheLevel> written;
    for (int size : sizes) {
        const auto it = scaled.find(size);
        // A size that cannot be drawn or stored is skipped alone. `written` gathers just the
        // levels whose file was written, and the record, the checks and any second render go by
        // it.
        if (it == scaled.end() || !it->second) continue;
        const CacheLevel level = *levelFromPixels(size);
        const platform::URL url = levels_.levelURL(imageURL, level, newState);
        if (!platform::FileSystem::createDirectories(
                std::filesystem::path(url.path()).parent_path()))
            continue;
        if (!CacheLevelStore::writeLevelFile(*it->second, url.path(), level)) continue;
        written.insert(level);
    }
    // With nothing written the test stops early and no record is made. The source geometry goes
    // into the record so that later orientation checks need not read the source.
    if (written.empty() ||
        !levels_.writeRecord(imageURL, newState, facts_.sourceGeometry(imageURL),
                             platform::Date::now().secondsSinceReferenceDate, written)) {
        log(prefix + " — nessun livello da girare, si rigenera");
        return;
    }
    std::string list;
    for (CacheLevel level : written) {
        facts_.verifyWritten(imageURL, level, newState);
        list += (list.empty() ? "" : ",") + std::to_string(pixelSize(level));
    }
    log(fmt::format("{} → {} px girati dalla cache (tiff:Orientation {})", prefix, list,
                    newState.orientation ? std::to_string(*newState.orientation) : "—"));
    postOnMain(CacheInvalidated{imageURL});

    // After a crop, a straighten of at least 0.01 or a plugin in the old state, the turned
    // pictures only serve until the generator has made the same levels again from `newState`.
    // Hence the invalidation is posted now and once more after that render.
    const bool rerender = oldState.hasCrop ||
                          (oldState.mgStraighten && std::abs(*oldState.mgStraighten) >= 0.01) ||
                          !oldState.ofxPlugin.value_or("").empty();
    if (!rerender) return;
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([this, alive, imageURL, written, newState] {
            if (alive.expired()) return;
            for (CacheLevel level : written)
                (void)generator_.generateLevel(imageURL, level, newState);
            postOnMain(CacheInvalidated{imageURL});
        });
}

}  // namespace quillmarsh

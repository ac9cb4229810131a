/*
 * Produces cache levels from the cheapest picture at hand and writes them with their record. The
 * sources are tried in turn: a developed picture from the launch hook, a larger level already
 * cached, the develop engine or document renderer, and last the image decoder. generateLevel makes
 * one level; levelsForBatch keeps the valid ones and hands the rest to generateLevels, which
 * decodes once and shrinks step by step. Pictures travel as shared, constant LevelImages, so one
 * may stand for several sizes. Develop settings are applied here only to pictures that don't carry
 * them yet. Files are written before the record that names them.
 */
#include "app/cache/CacheLevelGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/cache/CacheGenerationTally.hpp"
#include "app/cache/CachePageStore.hpp"
#include "app/cache/XMPTransformDevelop.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/Clock.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageSource.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

// A source modified less than 3 s ago is looked at twice, 0.15 s apart; an older one is taken as
// complete at once.
constexpr double youngFileAge = 3.0;     // seconds
constexpr double youngFileWatch = 0.15;  // seconds
// Written in lower case, because they are compared with the lowercased file name.
constexpr std::string_view downloadSuffixes[] = {".icloud", ".download", ".part", ".crdownload"};

using platform::FileFacts::lowercasedExtension;

bool isVectorDocument(const platform::URL& imageURL) {
    return platform::FileTypes::vectorDocumentExtensions.contains(lowercasedExtension(imageURL));
}

// Every float-to-pixel conversion goes through here: truncated; a side that
// truncates to nothing gives no picture (no bitmap of it can be made).
std::optional<int> levelDimension(double value) {
    // Put as a negation so that NaN is refused too. 170.67 gives 170 and 0.75 gives none.
    if (!(value >= 1)) return std::nullopt;
    return static_cast<int>(value);
}

// The size `s` on the long edge keeping the aspect, truncated.
std::optional<std::pair<int, int>> fittedSize(int width, int height, int s) {
    if (width < 1 || height < 1) return std::nullopt;
    // 6000x4000 at 256 has the aspect 1.5 and gives 256x170; 4000x6000 gives 170x256. A strip of
    // 1000x1 would be 0.256 high, so it gives none.
    const double aspect = double(width) / double(height);
    auto w = levelDimension(aspect > 1 ? double(s) : aspect * double(s));
    auto h = levelDimension(aspect > 1 ? double(s) / aspect : double(s));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

LevelImage share(platform::ImageThumbnail pixels) {
    return std::make_shared<const platform::ImageThumbnail>(std::move(pixels));
}

// Copies the 8-bit pixels only. Null pixels give a level with its sides set and no samples.
LevelImage levelOf(const BitmapImage& bitmap) {
    platform::ImageThumbnail pixels;
    pixels.width = bitmap.width;
    pixels.height = bitmap.height;
    if (bitmap.pixels) pixels.rgba = *bitmap.pixels;
    return share(std::move(pixels));
}

BitmapImage bitmapOf(const LevelImage& image) {
    // The bitmap shares the level's pixels.
    std::shared_ptr<const std::vector<std::uint8_t>> pixels(image, &image->rgba);
    // The pointer aliases the level: it points at the samples but holds the whole image, which
    // lives as long as the bitmap does.
    return BitmapImage{image->width, image->height, pixels};
}

CacheFailure fileFailure(CacheError error, std::string detail) {
    return CacheFailure{error, std::move(detail)};
}

// The decoder's failure: its log line and its words for the user.
CacheFailure decodeFailure(CacheError error, const platform::ImageSourceError& decoder) {
    return CacheFailure{error, decoder.description(), decoder.reason()};
}

// A rendered picture (the engine's, a developed source's) when its pixels are
// whole, with its 16-bit pixels when it has them; none otherwise.
LevelImage renderedLevel(const BitmapImage& bitmap) {
    // Four samples a pixel are required. The sides are widened before they are multiplied, since
    // 40000x20000x4 is 3.2 billion and would overflow an int.
    if (bitmap.isEmpty() ||
        bitmap.pixels->size() != std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4)
        return nullptr;
    platform::ImageThumbnail pixels{bitmap.width, bitmap.height, *bitmap.pixels};
    // A 16-bit plane with another number of samples is left out, and the level goes on with its
    // 8-bit pixels alone.
    if (bitmap.deepPixels && bitmap.deepPixels->size() == pixels.rgba.size())
        pixels.rgba16 = *bitmap.deepPixels;
    return share(std::move(pixels));
}

std::string ascendingSizes(const std::vector<int>& sizes) {
    // Sorted in a copy, as the callers rely on their own order from large to small; {1024, 256}
    // reads "256,1024".
    std::vector<int> ascending = sizes;
    std::ranges::sort(ascending);
    std::string list;
    for (int size : ascending) list += (list.empty() ? "" : ",") + std::to_string(size);
    return list;
}

}  // namespace

// Its result goes into the log and steers no conversion. None means the samples are taken as sRGB
// already, or that the properties can't be read.
std::optional<std::string> CacheLevelGenerator::convertedColorSpace(const platform::URL& imageURL) {
    const auto properties = platform::ImageSourceProperties::read(imageURL.path());
    if (!properties) return std::nullopt;
    if (properties->profileName) {
        // A prefix test, so profile names with something after "sRGB" count as well.
        if (platform::Text::lowercased(*properties->profileName).starts_with("srgb"))
            return std::nullopt;
        return properties->profileName->empty() ? "embedded ICC" : *properties->profileName;
    }
    // Without a profile RGB samples are taken as sRGB; other models are converted.
    if (!properties->colorModel || *properties->colorModel == "RGB") return std::nullopt;
    return *properties->colorModel;
}

void CacheLevelGenerator::logColorConversion(const std::optional<std::string>& colorSpace,
                                             const std::string& label) const {
    if (colorSpace) log("🎨 COLOR: " + label + " — " + *colorSpace + " → sRGB");
}

CacheLevelGenerator::CacheLevelGenerator(CacheLevelStore& levels,
                                         const CacheLaunchHooks& launchHooks, DevelopEngine engine,
                                         std::function<void(double seconds)> pause,
                                         CacheFacts facts)
    : levels_(levels),
      launchHooks_(launchHooks),
      engine_(std::move(engine)),
      pause_(std::move(pause)),
      facts_(std::move(facts)) {}

// The order of the tests is the rule: X3F files never go to the engine, other camera RAW files do
// whatever their settings, documents never do, and the rest only when their state asks for a
// develop.
bool CacheLevelGenerator::takesDevelopPath(const platform::URL& imageURL,
                                           const XMPTransformState& state) {
    const std::string extension = lowercasedExtension(imageURL);
    if (platform::FileTypes::x3fRawExtensions.contains(extension)) return false;
    if (platform::FileFacts::cameraRawExtensions.contains(extension)) return true;
    if (platform::FileTypes::vectorDocumentExtensions.contains(extension)) return false;
    return state.requiresDevelop();
}

// --- Arrival ---

bool CacheLevelGenerator::isSourceStillArriving(const platform::URL& imageURL) const {
    // The name is tested before the disk, so a file with a download suffix counts as arriving
    // however old it is.
    const std::string name = platform::Text::lowercased(imageURL.lastPathComponent());
    for (std::string_view suffix : downloadSuffixes)
        if (name.ends_with(suffix)) return true;
    auto first = platform::FileSystem::stat(imageURL.path());
    // A missing file is not arriving; generateLevel has its own failure for that case.
    if (!first) return false;
    // A modification date ahead of the clock gives a negative age, which counts as young.
    const double age = platform::Date::now().secondsSinceReferenceDate -
                       first->modificationDate.secondsSinceReferenceDate;
    // Nothing of it has arrived yet; an empty file left as it is for longer
    // holds nothing to decode (its first bytes make it a new version).
    if (first->size == 0) return age < youngFileAge;
    // Spares the usual, older file both the pause and the second look.
    if (age >= youngFileAge) return false;
    // Blocks the calling thread for 0.15 s.
    pause_(youngFileWatch);
    auto second = platform::FileSystem::stat(imageURL.path());
    if (!second) return false;
    // 4096 bytes at first and 8192 now means it is still being written.
    if (second->size != first->size) return true;
    // Catches a file rewritten at the same size. The nanoseconds are compared too, as two writes
    // 0.15 s apart often fall within the same second.
    return second->modificationTime.tv_sec != first->modificationTime.tv_sec ||
           second->modificationTime.tv_nsec != first->modificationTime.tv_nsec;
}

std::optional<CacheFailure> CacheLevelGenerator::requireCompleteSource(
    const platform::URL& imageURL) const {
    // None means the work may go on; the failure tells the caller to try again later.
    if (!isSourceStillArriving(imageURL)) return std::nullopt;
    log("⏳ IN ARRIVO: " + imageURL.lastPathComponent() +
        " non e' ancora completo — segnaposto, riprovo");
    return CacheFailure{CacheError::sourceStillArriving, {}};
}

// --- Drawing ---

std::map<int, LevelImage> CacheLevelGenerator::drawLevelImage(const LevelImage& image,
                                                              std::vector<int> sizes) {
    // Sizes that can't be served are left out of the map, so callers test for the size they need
    // or compare the counts.
    std::map<int, LevelImage> result;
    if (!image || image->width < 1 || image->height < 1) return result;
    // Largest first, so each picture is shrunk from the one before it and not from the full image.
    std::ranges::sort(sizes, std::greater<>());
    const int longEdge = std::max(image->width, image->height);
    LevelImage current = image;
    for (int s : sizes) {
        // Nothing is enlarged. From 3000x2000 the sizes {256, 1024, 4000} give 1024x682 and, from
        // that, 256x170; 4000 is left out.
        if (s > longEdge) continue;
        // When the present picture already has this long edge it is shared as it stands, without
        // another scaling.
        if (s < std::max(current->width, current->height)) {
            auto target = fittedSize(current->width, current->height, s);
            if (!target) continue;
            auto scaled = platform::ImageSource::scaled(*current, target->first, target->second);
            // A failed shrink loses just this size; the next one starts from the last good
            // picture.
            if (!scaled) continue;
            current = share(std::move(*scaled));
        }
        result[s] = current;
    }
    return result;
}

LevelImage CacheLevelGenerator::orientedLevel(const LevelImage& image, bool mirrored,
                                              int quarterTurnsCW) {
    // Turns the 8-bit plane and, for a deep image, the 16-bit plane with the same mirror and
    // turns.
    if (!image) return nullptr;
    auto eight = XMPOrientationService::orientedImage(
        XMPOrientationService::Bitmap{image->width, image->height, 4, image->rgba}, mirrored,
        quarterTurnsCW);
    if (!eight) return nullptr;
    platform::ImageThumbnail turned{eight->width, eight->height, std::move(eight->pixels)};
    if (image->isDeep()) {
        // The 16-bit plane moves as pixels of 8 bytes.
        std::vector<std::uint8_t> bytes(image->rgba16.size() * 2);
        // Four 16-bit samples make 8 bytes, so the byte-wise turn moves them together. A 2x2 image
        // has 16 samples, or 32 bytes, and the halved size below restores the 16.
        std::memcpy(bytes.data(), image->rgba16.data(), bytes.size());
        auto deep = XMPOrientationService::orientedImage(
            XMPOrientationService::Bitmap{image->width, image->height, 8, std::move(bytes)},
            mirrored, quarterTurnsCW);
        // Both planes are turned or nothing is returned; an upright plane beside a turned one
        // would show two different pictures.
        if (!deep) return nullptr;
        turned.rgba16.resize(deep->pixels.size() / 2);
        std::memcpy(turned.rgba16.data(), deep->pixels.data(), deep->pixels.size());
    }
    return share(std::move(turned));
}

// --- Sources ---

std::optional<std::map<int, LevelImage>> CacheLevelGenerator::developed(
    const platform::URL& imageURL, const std::vector<int>& sizes, const XMPTransformState& state) {
    // None stands for no engine, no sizes or no usable render, and callers then fall back. A map
    // that is returned may still lack a size, when the engine left it out or its pixels were not
    // whole.
    if (!engine_ || sizes.empty()) return std::nullopt;
    auto images = engine_(imageURL, sizes, state);
    if (!images) return std::nullopt;
    std::map<int, LevelImage> result;
    for (const auto& [size, bitmap] : *images)
        if (auto level = renderedLevel(bitmap)) result[size] = std::move(level);
    if (result.empty()) return std::nullopt;
    return result;
}

LevelImage CacheLevelGenerator::applyUserRotation(LevelImage image, const platform::URL& imageURL) {
    const XMPOrientation turn = XMPOrientationService::shared().userRotation(imageURL);
    // Covers the user's own turn alone. The whole decode in generateLevel takes the sidecar's or
    // the embedded orientation instead.
    if (!turn.mirrored && turn.quarterTurnsCW == 0) return image;
    auto turned = orientedLevel(image, turn.mirrored, turn.quarterTurnsCW);
    // An unturned picture is preferred to none when the turn fails.
    return turned ? turned : image;
}

// --- Single-level producer ---

std::expected<std::pair<platform::URL, bool>, CacheFailure> CacheLevelGenerator::generateLevel(
    const platform::URL& imageURL, CacheLevel level, const XMPTransformState& state) {
    // Each source below either returns a stored level or falls through to the next, so the order
    // is from ready pictures to a full decode. Only once the decoder is reached does its failure
    // end the call.
    const int s = pixelSize(level);
    // The flag is the second half of the answer: false for a document render and for a whole
    // decode, true for the other ways.
    auto stored = [&](const LevelImage& image,
                      bool flag) -> std::expected<std::pair<platform::URL, bool>, CacheFailure> {
        auto url = storeLevel(image, imageURL, level, state);
        if (!url) return std::unexpected(url.error());
        return std::pair{*url, flag};
    };
    // The provider may be absent, have nothing for this image or give a picture smaller than s; in
    // each case the search goes on.
    if (auto provider = launchHooks_.developedSourceProvider())
        if (auto source = provider(imageURL, s))
            if (auto drawn = drawLevelImage(renderedLevel(source->image), {s}); drawn.contains(s)) {
                LevelImage image = drawn[s];
                // Only a neutral base still needs the settings. On a finished picture they would
                // be applied twice.
                if (source->isNeutralBase && state.hasDevelopSettings())
                    image = share(applyXMPTransform(*image, state));
                return stored(image, true);
            }
    for (CacheLevel larger : allCacheLevels) {
        // The level must be valid for this same state, so its pixels already carry the develop
        // settings and are not developed again.
        if (pixelSize(larger) <= s || !levels_.isValid(imageURL, larger, state)) continue;
        auto decoded = platform::ImageSource::decode(
            levels_.levelURL(imageURL, larger, state).path(), platform::SampleDepth::source);
        // A cached file that can't be decoded is passed over, and the next larger level gets its
        // turn.
        if (!decoded) continue;
        auto drawn = drawLevelImage(share(std::move(*decoded)), {s});
        // A level that decodes but can't give s ends the search, and the source file is read
        // instead.
        if (!drawn.contains(s)) break;
        return stored(drawn[s], true);
    }
    // Tested only now, so a level can still be drawn from the hook or the cache while the original
    // is away.
    if (!platform::FileSystem::exists(imageURL.path()))
        return std::unexpected(CacheFailure{CacheError::failedToLoadImage, "no such file"});
    // Needed before the file itself is read, since a half-written one could be stored as a
    // finished level.
    if (auto arriving = requireCompleteSource(imageURL)) return std::unexpected(*arriving);
    // An engine that gives no picture is no failure here; the decoder below still gets its chance.
    if (takesDevelopPath(imageURL, state))
        if (auto images = developed(imageURL, {s}, state); images && images->contains(s))
            return stored(images->at(s), true);
    if (isVectorDocument(imageURL)) {
        // Without a render `it` is a default iterator that must not be compared, so the condition
        // tests `rendered` first. A document with no picture goes on to the decoder.
        const auto rendered = CachePageStore::documentLevels(imageURL, {s});
        if (auto it = rendered ? rendered->find(s) : std::map<int, BitmapImage>::const_iterator{};
            rendered && it != rendered->end() && !it->second.isEmpty())
            return stored(levelOf(it->second), false);
    }

    // Read first so that a source whose header can't be read is reported as a failed load and not
    // as a failed resize.
    auto header = platform::ImageSource::pixelSize(imageURL.path());
    if (!header)
        return std::unexpected(decodeFailure(CacheError::failedToLoadImage, header.error()));
    bool fromThumbnail = true;
    LevelImage image;
    if (auto thumbnail =
            platform::ImageSource::thumbnail(imageURL.path(), s, platform::SampleDepth::source)) {
        // Keeps the source's sample depth, and has the user's turn added.
        image = applyUserRotation(share(std::move(*thumbnail)), imageURL);
    } else {
        // Too many pixels for the thumbnail are too many for a whole decode.
        if (thumbnail.error().kind == platform::ImageSourceError::Kind::tooManyPixels)
            return std::unexpected(
                decodeFailure(CacheError::failedToResizeImage, thumbnail.error()));
        fromThumbnail = false;
        auto whole = platform::ImageSource::decode(imageURL.path(), platform::SampleDepth::source);
        if (!whole)
            return std::unexpected(decodeFailure(CacheError::failedToResizeImage, whole.error()));
        // Worked out from the sides before the turn. A quarter turn swaps them and leaves the long
        // edge at s, so scaling first is sound and the turn has just the scaled pixels to move.
        auto target = fittedSize(whole->width, whole->height, s);
        if (!target) return std::unexpected(CacheFailure{CacheError::failedToResizeImage, {}});
        auto scaled = platform::ImageSource::scaled(*whole, target->first, target->second);
        if (!scaled)
            return std::unexpected(
                CacheFailure{CacheError::failedToResizeImage, scaled.error().description()});
        image = share(std::move(*scaled));
        XMPOrientationService& orientations = XMPOrientationService::shared();
        // The sidecar's orientation wins; the one embedded in the file counts only when the
        // sidecar has none.
        const XMPOrientation turn = orientations.sidecarOrientation(imageURL).value_or(
            orientations.embeddedOrientation(imageURL));
        if (turn.mirrored || turn.quarterTurnsCW != 0)
            if (auto turned = orientedLevel(image, turn.mirrored, turn.quarterTurnsCW))
                image = std::move(turned);
    }
    logColorConversion(convertedColorSpace(imageURL),
                       imageURL.lastPathComponent() + " @" + std::to_string(s) + "px");
    // Only pictures straight from the decoder reach this line, so the settings are applied once.
    if (state.hasDevelopSettings()) image = share(applyXMPTransform(*image, state));
    return stored(image, fromThumbnail);
}

std::expected<platform::URL, CacheFailure> CacheLevelGenerator::storeLevel(
    const LevelImage& image, const platform::URL& imageURL, CacheLevel level,
    const XMPTransformState& state) {
    // The state is part of the level's address, so levels of different settings don't share a
    // file.
    const platform::URL url = levels_.levelURL(imageURL, level, state);
    if (auto made = platform::FileSystem::createDirectories(fs::path(url.path()).parent_path());
        !made)
        return std::unexpected(fileFailure(CacheError::other, made.error().description()));
    // Stays in scope to the end of the method and so spans the file and its record.
    const CacheLevelStore::WriteHold hold(levels_, imageURL);
    // The file comes before the record: a failed write returns here, and no record is made for a
    // level that isn't there.
    if (auto written = CacheLevelStore::writeLevelFile(*image, url.path(), level); !written)
        return std::unexpected(written.error());

    if (auto saved = levels_.writeRecord(imageURL, state, facts_.sourceGeometry(imageURL),
                                         platform::Date::now().secondsSinceReferenceDate, {level});
        !saved)
        return std::unexpected(saved.error());
    facts_.verifyWritten(imageURL, level, state);
    // Only these two levels are shown to the observer, with the pixels shared and not copied.
    if (level == CacheLevel::small || level == CacheLevel::medium)
        if (auto observer = launchHooks_.renderObserver())
            observer(imageURL, bitmapOf(image), state);
    return url;
}

// --- Multi-level producer ---

std::expected<std::map<CacheLevel, CacheLevelGenerator::Produced>, CacheFailure>
CacheLevelGenerator::levelsForBatch(const platform::URL& imageURL,
                                    const std::vector<CacheLevel>& levels,
                                    const XMPTransformState& state) {
    std::map<CacheLevel, Produced> result;
    std::vector<CacheLevel> missing;
    // Levels already valid are answered with `false`, meaning not made in this run.
    const CacheLevelURLs valid = levels_.validLevels(imageURL, levels, state);
    for (CacheLevel level : levels) {
        // A level asked for twice is listed once as missing, so it is not generated twice.
        if (auto it = valid.find(level); it != valid.end())
            result[level] = Produced{it->second, false};
        else if (std::ranges::find(missing, level) == missing.end())
            missing.push_back(level);
    }
    // With everything cached there is no run, and the tally is left alone.
    if (missing.empty()) return result;
    auto generated = generateLevels(imageURL, missing, state);
    // One failure fails the whole batch, the levels found valid included.
    if (!generated) {
        log("❌ LIBVIPS ERROR: " + generated.error().description());
        return std::unexpected(generated.error());
    }
    // Counts just the levels made now, on the same clock that started the tally.
    if (auto line = CacheGenerationTally::shared().record(
            int(generated->size()), platform::Clock::shared().now().secondsSinceReferenceDate))
        log(*line);
    // The two maps share no level, as `missing` holds only what was not valid, so the merge drops
    // nothing.
    result.merge(*generated);
    return result;
}

std::expected<std::map<CacheLevel, CacheLevelGenerator::Produced>, CacheFailure>
CacheLevelGenerator::generateLevels(const platform::URL& imageURL,
                                    const std::vector<CacheLevel>& levels,
                                    const XMPTransformState& state) {
    // Needs at least one level, which levelsForBatch sees to by returning early; sizes.front() is
    // read below.
    const fs::path folder = levels_.folder(imageURL);
    if (auto made = platform::FileSystem::createDirectories(folder); !made)
        return std::unexpected(fileFailure(CacheError::other, made.error().description()));
    std::vector<CacheLevel> sorted = levels;
    // Largest first, and `sizes` is filled in the same order, so sizes[i] belongs to sorted[i] in
    // all the code below.
    std::ranges::sort(sorted, std::greater<>());
    std::vector<int> sizes;
    for (CacheLevel level : sorted) sizes.push_back(pixelSize(level));
    const std::string name = imageURL.lastPathComponent();

    std::map<int, LevelImage> images;
    // Set to false for a neutral base and for a plain decode; the write step then applies the
    // develop settings.
    bool asIs = true;  // cached levels, document renders and engine renders are final
    // The colour space the decoder turned into sRGB, for the log.
    std::optional<std::string> decodedFrom;
    if (auto provider = launchHooks_.developedSourceProvider())
        if (auto source = provider(imageURL, sizes.empty() ? 0 : sizes.front())) {
            auto drawn = drawLevelImage(renderedLevel(source->image), sizes);
            // Taken only when it serves every size. A picture of 1000 pixels can't give 2048, and
            // the run then looks elsewhere for the whole set.
            if (drawn.size() == sizes.size()) {
                images = std::move(drawn);
                asIs = !source->isNeutralBase;
                log("☁️ CLOUD SOURCE: " + name + " → " + ascendingSizes(sizes) + " px " +
                    (source->isNeutralBase ? "(base neutra, sviluppo qui)" : "(no render)"));
            }
        }
    if (images.empty() && isVectorDocument(imageURL))
        if (const auto rendered = CachePageStore::documentLevels(imageURL, sizes)) {
            // A render that lacks a size is taken: the run fails for that size.
            for (const auto& [size, picture] : *rendered)
                if (!picture.isEmpty()) images[size] = levelOf(picture);
            if (images.empty())
                log("🖼️ VETTORIALE: " + name +
                    " non rasterizzabile (EPS PostScript o file danneggiato) — la griglia userà "
                    "il segnaposto");
        }
    for (CacheLevel larger : allCacheLevels) {
        if (!images.empty()) break;
        // Has to exceed the largest size wanted, so that a single cached level can give them all.
        if (pixelSize(larger) <= sizes.front() || !levels_.isValid(imageURL, larger, state))
            continue;
        auto decoded = platform::ImageSource::decode(
            levels_.levelURL(imageURL, larger, state).path(), platform::SampleDepth::source);
        if (!decoded) continue;
        auto drawn = drawLevelImage(share(std::move(*decoded)), sizes);
        // As for the single level, one that decodes but falls short ends the search.
        if (drawn.size() != sizes.size()) break;
        images = std::move(drawn);
        log("♻️ CACHE: " + name + " → " + ascendingSizes(sizes) +
            " px ricavati da un livello già in cache (nessuno sviluppo)");
        break;
    }
    if (images.empty()) {
        // Asked only when no ready picture was found, which spares those runs the pause.
        if (auto arriving = requireCompleteSource(imageURL)) return std::unexpected(*arriving);
        if (takesDevelopPath(imageURL, state)) {
            if (auto rendered = developed(imageURL, sizes, state)) {
                // May lack a size; the run then stops at that size, without asking the decoder to
                // fill the gap.
                images = std::move(*rendered);
            } else {
                log("⚠️ DEVELOP: " + name +
                    " non decodificato dal motore — ripiego su ImageIO (la miniatura può non "
                    "corrispondere all'editor)");
            }
        }
    }
    // Kept aside, since the failure is reported only when the first size turns out to be missing.
    std::optional<platform::ImageSourceError> undecoded;
    if (images.empty()) {
        // Decoded once at the largest size (shrink-on-load), every smaller size
        // drawn from the one before.
        if (auto decoded = platform::ImageSource::thumbnail(imageURL.path(), sizes.front(),
                                                            platform::SampleDepth::source)) {
            // The largest size as decoded (never beyond the source's own),
            // each smaller one drawn from the one before at its own size.
            LevelImage previous = applyUserRotation(share(std::move(*decoded)), imageURL);
            // Stored under the size asked for, even if the source is smaller: 800 pixels may stand
            // for 1024.
            images[sizes.front()] = previous;
            for (std::size_t i = 1; i < sizes.size(); ++i) {
                auto target = fittedSize(previous->width, previous->height, sizes[i]);
                // A size that can't be made is skipped here and found missing below, where it
                // fails the run.
                if (!target) continue;
                auto scaled =
                    platform::ImageSource::scaled(*previous, target->first, target->second);
                if (!scaled) continue;
                previous = share(std::move(*scaled));
                images[sizes[i]] = previous;
            }
            // The decoder knows nothing of the develop settings, so they are still to be applied.
            asIs = false;
            decodedFrom = convertedColorSpace(imageURL);
        } else {
            undecoded = decoded.error();
        }
    }
    // The decoder's words for why the source gives no picture go with the
    // failure of its first missing size.
    const std::string undecodedReason = images.empty() && undecoded ? undecoded->reason() : "";

    std::map<CacheLevel, Produced> result;
    // At most one picture of a run goes to the observer.
    std::optional<BitmapImage> observed;
    const auto observer = launchHooks_.renderObserver();
    // The levels up to the first size without an image are written side by
    // side: their encodes are most of a run.
    std::vector<LevelImage*> ready;
    // Stops at the first gap: with three levels and no image for the second, only the first is
    // written. The pointers stay good because map nodes don't move and nothing is added from here
    // on.
    for (CacheLevel level : sorted) {
        auto it = images.find(pixelSize(level));
        if (it == images.end()) break;
        ready.push_back(&it->second);
    }
    // Each band writes only its own slot, so no lock is needed, and the errors are read in order
    // afterwards.
    std::vector<std::expected<void, CacheFailure>> saved(ready.size());
    // Spans the files of all the levels and the record after them.
    const CacheLevelStore::WriteHold hold(levels_, imageURL);
    // Asks for as many bands and threads as there are levels.
    platform::parallelBands(int(ready.size()), unsigned(ready.size()), [&](int i) {
        LevelImage& image = *ready[std::size_t(i)];
        if (!asIs) {
            logColorConversion(decodedFrom,
                               name + " @" + std::to_string(sizes[std::size_t(i)]) + "px");
            // A new picture takes the place of this map entry. The old one is constant and may be
            // shared with other sizes, so it is left as it was; the observer later gets the
            // developed one.
            if (state.hasDevelopSettings()) image = share(applyXMPTransform(*image, state));
        }
        saved[std::size_t(i)] = CacheLevelStore::writeLevelFile(
            *image, levels_.levelURL(imageURL, sorted[std::size_t(i)], state).path(),
            sorted[std::size_t(i)]);
    });
    std::set<CacheLevel> written;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const CacheLevel level = sorted[i];
        // Reached only when some level had no image, since the loop otherwise ends first. The
        // record is written after the loop, so a failed run adds no level to it.
        if (i == ready.size())
            return std::unexpected(CacheFailure{
                CacheError::thumbnailNotGenerated,
                "Failed to generate thumbnail for size " + std::to_string(pixelSize(level)),
                undecodedReason});
        if (!saved[i]) return std::unexpected(saved[i].error());
        written.insert(level);
        // A medium picture is always taken and a small one only while there is none, so medium
        // wins in whichever order they come.
        if (observer && (level == CacheLevel::medium || (level == CacheLevel::small && !observed)))
            observed = bitmapOf(*ready[i]);
    }
    // Taken after the files are written and shared by the whole run; revalidateIfSourceChanged
    // compares it with the source's modification date.
    const double createdAt = platform::Date::now().secondsSinceReferenceDate;
    // No geometry is handed over here, whereas storeLevel passes the source's.
    if (auto saved = levels_.writeRecord(imageURL, state, std::nullopt, createdAt, written); !saved)
        return std::unexpected(saved.error());
    for (CacheLevel level : levels) {
        // `true` marks a level made in this run, in contrast to those levelsForBatch found valid.
        result[level] = Produced{levels_.levelURL(imageURL, level, state), true};
        facts_.verifyWritten(imageURL, level, state);
    }
    // Called once, on this thread, after the record is saved, so a failed run shows the observer
    // nothing.
    if (observed) observer(imageURL, *observed, state);
    return result;
}

}  // namespace quillmarsh

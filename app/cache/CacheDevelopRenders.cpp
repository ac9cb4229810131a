/*
 * Finds, stores and produces developed pictures of an image beside the cache's level files.
 * Neutral renders are reused when their JSON record still matches the source, adopted renders are
 * pictures made elsewhere that are scaled and written as level files, and developed renders come
 * from the engine or from a transformed thumbnail. Folders, suffixes, validity and records go
 * through levels_, and source identity and geometry through facts_. Failures are logged or
 * answered with an empty result.
 */
#include "app/cache/CacheDevelopRenders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/cache/CacheLevelGenerator.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/cache/XMPTransformDevelop.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

constexpr double neutralDateTolerance = 0.001;  // seconds

bool isVectorDocument(const platform::URL& url) {
    return platform::FileTypes::vectorDocumentExtensions.contains(
        platform::FileFacts::lowercasedExtension(url));
}

// The order is that of text, not of numbers: {256, 1024} gives "1024,256".
std::string sortedAsText(const std::vector<int>& sizes) {
    std::vector<std::string> names;
    for (int size : sizes) names.push_back(std::to_string(size));
    std::ranges::sort(names);
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

// Refuses a buffer whose length does not fit its dimensions, so readers of the bitmap can index
// width * height * 4 bytes without a further check.
std::optional<BitmapImage> bitmapOf(platform::ImageThumbnail image) {
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    return BitmapImage{image.width, image.height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(image.rgba))};
}

}  // namespace

CacheDevelopRenders::CacheDevelopRenders(CacheLevelStore& levels, Renderer renderer,
                                         std::function<void(double seconds)> pauseBackground,
                                         CacheFacts facts, ForegroundTest isForeground)
    : levels_(levels),
      renderer_(std::move(renderer)),
      pauseBackground_(std::move(pauseBackground)),
      facts_(std::move(facts)),
      isForeground_(std::move(isForeground)) {}

// --- Neutral renders ---

std::string CacheDevelopRenders::NeutralRenderMetadata::encoded() const {
    nlohmann::ordered_json json;
    json["sourceModificationDate"] = sourceModificationDate;
    json["sourceByteSize"] = sourceByteSize;
    json["requestedLongEdge"] = requestedLongEdge;
    json["longEdge"] = longEdge;
    json["isHDR"] = isHDR;
    json["formatVersion"] = formatVersion;
    json["createdAt"] = createdAt;
    return json.dump();
}

std::optional<CacheDevelopRenders::NeutralRenderMetadata>
CacheDevelopRenders::NeutralRenderMetadata::decode(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value and ends as none
    // instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number()) return std::nullopt;
        const double value = it->get<double>();
        return std::isfinite(value) ? std::optional(value) : std::nullopt;
    };
    // Accepts integers only: 4 passes, while 4.0 is a floating-point value in JSON and is refused.
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    const auto hdr = json.find("isHDR");
    const auto modified = number("sourceModificationDate");
    const auto created = number("createdAt");
    const auto size = integer("sourceByteSize");
    const auto requested = integer("requestedLongEdge");
    const auto edge = integer("longEdge");
    const auto version = integer("formatVersion");
    // One absent or mistyped field rejects the whole record, so a partly readable one is never
    // used with default values.
    if (hdr == json.end() || !hdr->is_boolean() || !modified || !created || !size || !requested ||
        !edge || !version)
        return std::nullopt;
    return NeutralRenderMetadata{*modified,        *size,    *requested, *edge,
                                 hdr->get<bool>(), *version, *created};
}

// neutralRenderInfo() compares this for equality, so changing either number retires the stored
// neutral renders of that kind of document.
std::int64_t CacheDevelopRenders::neutralRenderFormatVersion(const platform::URL& imageURL) {
    return isVectorDocument(imageURL) ? 104004 : 100004;
}

std::optional<CacheDevelopRenders::NeutralRender> CacheDevelopRenders::neutralRenderInfo(
    const platform::URL& imageURL, std::int64_t requestedLongEdge) const {
    const fs::path folder = levels_.folder(imageURL);
    const fs::path render = folder / "neutral.heic";
    if (!platform::FileSystem::exists(render)) return std::nullopt;
    const auto text = platform::FileSystem::readUTF8(folder / "neutral.json");
    if (!text) return std::nullopt;
    const auto record = NeutralRenderMetadata::decode(*text);
    // The match is on the edge that was asked for; the edge actually reached may differ and is
    // what the caller gets back.
    if (!record || record->formatVersion != neutralRenderFormatVersion(imageURL) ||
        record->requestedLongEdge != requestedLongEdge)
        return std::nullopt;
    const auto identity = facts_.sourceIdentity(imageURL);
    if (!identity || identity->byteSize != record->sourceByteSize) return std::nullopt;
    // The file's date counts from 1970 and the record's from 2001, so a Unix time of 978307210 is
    // compared as 10.
    const double modified =
        platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate;
    // Written as a negated "less than" so that a NaN difference also counts as a mismatch.
    if (!(std::abs(modified - record->sourceModificationDate) < neutralDateTolerance))
        return std::nullopt;
    return NeutralRender{platform::URL::fileURL(render.string()), record->longEdge, record->isHDR};
}

std::optional<platform::URL> CacheDevelopRenders::neutralRenderStagingURL(
    const platform::URL& imageURL) const {
    // The staging file lies in the same folder as neutral.heic. Its leading dot keeps it out of
    // the sweep in adoptEditorRender(), and the random part keeps two renders of one image apart.
    const fs::path folder = levels_.folder(imageURL);
    if (auto made = platform::FileSystem::createDirectories(folder); !made) {
        log("⚠️ NEUTRO: cartella di cache non creata per " + imageURL.lastPathComponent() +
            " — " + made.error().description());
        return std::nullopt;
    }
    return platform::URL::fileURL(
        (folder /
         (".neutral-" + platform::Text::uppercased(platform::UUID::random().string()) + ".heic"))
            .string());
}

// --- Adopted renders ---

std::map<CacheLevel, platform::URL> CacheDevelopRenders::adoptRenderedImage(
    const BitmapImage& image, const platform::URL& imageURL,
    const std::vector<CacheLevel>& resolutions, const XMPTransformState& state,
    bool ignoreSuffixOverride) {
    std::map<CacheLevel, platform::URL> written;
    // An empty picture or one with the wrong byte count writes nothing, and the caller sees an
    // empty map.
    if (image.isEmpty() ||
        image.pixels->size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return written;
    std::vector<int> sizes;
    for (CacheLevel level : resolutions) sizes.push_back(pixelSize(level));
    // ImageThumbnail holds its own vector, so the pixels are copied here; the shared ones in the
    // given image stay untouched.
    const auto images = CacheLevelGenerator::drawLevelImage(
        std::make_shared<const platform::ImageThumbnail>(
            platform::ImageThumbnail{image.width, image.height, *image.pixels}),
        sizes);
    // With the override ignored, the name follows from the state alone: "_x" and the fingerprint
    // when there are develop settings, nothing when neutral. Otherwise levels_ decides.
    const std::string suffix =
        ignoreSuffixOverride
            ? (state.hasDevelopSettings() ? "_x" + state.cacheFingerprint() : std::string())
            : levels_.suffix(imageURL, state);
    const fs::path folder = levels_.folder(imageURL);
    const std::string name = imageURL.lastPathComponent();
    std::set<CacheLevel> adopted;
    // Drawn sizes that match no CacheLevel are left out here and skipped again in the loop.
    for (const auto& [size, level] : images)
        if (auto resolution = levelFromPixels(size)) adopted.insert(*resolution);
    const auto geometry = facts_.sourceGeometry(imageURL);
    // Held until the function returns, so it spans the level files and their records together. The
    // geometry is read before it is taken.
    const CacheLevelStore::WriteHold hold(levels_, imageURL);
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        const auto level = levelFromPixels(it->first);
        if (!level) continue;
        const fs::path file = folder / (std::to_string(it->first) + suffix + ".heic");
        auto fail = [&](const std::string& error) {
            log("⚠️ ADOPT: failed to write " + name + " @" + std::to_string(it->first) +
                "px: " + error);
        };
        // Each failure is logged and costs only this level; the loop goes on with the others.
        if (auto made = platform::FileSystem::createDirectories(folder); !made) {
            fail(made.error().description());
            continue;
        }
        if (auto saved = CacheLevelStore::writeLevelFile(*it->second, file, *level); !saved) {
            fail(saved.error().description());
            continue;
        }
        // A level enters the result only after both its file and its record were saved.
        if (auto saved = levels_.writeRecord(imageURL, state, geometry,
                                             platform::Date::now().secondsSinceReferenceDate,
                                             adopted, suffix);
            !saved) {
            fail(saved.error().description());
            continue;
        }
        // Left out for names built from the state alone, since they did not come from
        // levels_.suffix().
        if (!ignoreSuffixOverride) facts_.verifyWritten(imageURL, *level, state);
        written[*level] = platform::URL::fileURL(file.string());
    }
    if (!written.empty()) {
        std::vector<int> done;
        for (const auto& [level, url] : written) done.push_back(pixelSize(level));
        log("☁️ ADOPTED (no render): " + name + " → " + sortedAsText(done) + "px");
    }
    return written;
}

void CacheDevelopRenders::adoptEditorRender(const BitmapImage& image, const platform::URL& imageURL,
                                            const XMPTransformState& state) {
    // Renders of earlier develop states go first, recognised by "_x" in the name, as in
    // "1024_x9f.heic". Hidden files and names without it, the neutral levels, stay. A file that
    // cannot be removed is ignored.
    const fs::path folder = levels_.folder(imageURL);
    if (auto entries = platform::FileSystem::listDirectory(folder))
        for (const auto& entry : *entries)
            if (!entry.name.starts_with(".") && entry.name.find("_x") != std::string::npos)
                (void)platform::FileSystem::removeItem(entry.path);
    const std::string name = imageURL.lastPathComponent();
    // Back at neutral settings, an existing large neutral level is enough: the editor's picture is
    // dropped and nothing is written.
    if (!state.hasDevelopSettings() &&
        platform::FileSystem::exists(folder /
                                     (std::to_string(pixelSize(CacheLevel::large)) + ".heic"))) {
        log("💾 offline: " + name +
            " tornata neutra — si mostra il livello neutro della griglia, che c'e' gia'");
        return;
    }
    // Asks for every cache level; the final true makes the file names follow the given state and
    // not a suffix override.
    const auto written = adoptRenderedImage(
        image, imageURL,
        std::vector<CacheLevel>(std::begin(allCacheLevels), std::end(allCacheLevels)), state, true);
    std::vector<int> sizes;
    for (const auto& [level, url] : written) sizes.push_back(pixelSize(level));
    log("💾 offline: miniature di " + name + " rifatte DALL'EDITOR → " +
        (sizes.empty() ? std::string("nessun livello") : sortedAsText(sizes) + "px") + " (" +
        (state.hasDevelopSettings() ? "_x" + state.cacheFingerprint() : std::string("neutra")) +
        ")");
}

// --- Developed renders ---

std::optional<BitmapImage> CacheDevelopRenders::developWithEngine(
    const platform::URL& imageURL, const cameraraw::RawDevelopInputs& inputs, int longEdge,
    bool pausesScheduler, std::function<std::optional<BitmapImage>()> alreadyCached) const {
    if (longEdge < 1) return std::nullopt;
    EngineDevelop request;
    request.imageURL = imageURL;
    request.inputs = inputs;
    // A single edge is requested, so the first entry of the answer is the picture wanted.
    request.edges = {longEdge};
    request.foreground = isForeground_(imageURL);
    request.pausesScheduler = pausesScheduler;
    request.alreadyCached = std::move(alreadyCached);
    auto levels = developOnEngine(request, renderer_, pauseBackground_);
    if (levels.empty()) return std::nullopt;
    return levels.begin()->second;
}

// Returns the first entry in the order of allCacheLevels that is large enough, valid for the state
// and decodable. For a minimum of 500 a 256-pixel level is passed over, and the result may be
// larger than asked because nothing is scaled here.
std::optional<BitmapImage> CacheDevelopRenders::cachedLevelImage(
    const platform::URL& imageURL, int minimumLongEdge, const XMPTransformState& state) const {
    for (CacheLevel level : allCacheLevels) {
        if (pixelSize(level) < minimumLongEdge || !levels_.isValid(imageURL, level, state))
            continue;
        auto decoded =
            platform::ImageSource::decode(levels_.levelURL(imageURL, level, state).path());
        // A level that is recorded as valid but cannot be decoded does not end the search; the
        // next one is tried.
        if (!decoded) continue;
        if (auto bitmap = bitmapOf(std::move(*decoded))) return bitmap;
    }
    return std::nullopt;
}

std::optional<BitmapImage> CacheDevelopRenders::renderDeveloped(
    const platform::URL& imageURL, const std::optional<CameraRawSettings>& settings, int longEdge,
    bool pausesScheduler) const {
    if (longEdge < 1) return std::nullopt;
    const XMPTransformState state =
        XMPTransformState::fromSettings(settings, std::nullopt, imageURL);
    // The engine comes first where the image and state call for it. An empty answer is not final
    // here: other formats go on to the thumbnail path below.
    if (CacheLevelGenerator::takesDevelopPath(imageURL, state))
        if (auto developed =
                developWithEngine(imageURL, cameraraw::RawDevelopInputs::make(settings, imageURL),
                                  longEdge, pausesScheduler))
            return developed;
    // A camera RAW stops here, so a plain thumbnail is never returned in place of its develop.
    if (platform::FileFacts::cameraRawExtensions.contains(
            platform::FileFacts::lowercasedExtension(imageURL)))
        return std::nullopt;
    auto thumbnail = platform::ImageSource::thumbnail(imageURL.path(), longEdge);
    if (!thumbnail) return std::nullopt;
    // The user's rotation is applied before the develop transform, which therefore works on the
    // picture as already turned.
    LevelImage image = CacheLevelGenerator::applyUserRotation(
        std::make_shared<const platform::ImageThumbnail>(std::move(*thumbnail)), imageURL);
    if (state.hasDevelopSettings()) return bitmapOf(applyXMPTransform(*image, state));
    return bitmapOf(*image);
}

}  // namespace quillmarsh

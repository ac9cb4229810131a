#include "app/search/SearchVision.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/search/SearchFeaturePrint.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/FileFacts.hpp"
#include "platform/L10n.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/Text.hpp"
#include "platform/TextRecognizer.hpp"

namespace quillmarsh::SearchVision {

namespace {

std::optional<platform::ImageThumbnail> decoded(const platform::URL& file, int pixels) {
    auto picture = platform::ImageSource::thumbnail(file.path(), pixels);
    if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
    return std::move(*picture);
}

// The preview the file embeds, upright and fitted to `pixels`, when its long
// edge reaches `fewest`; else the file itself decoded down to `pixels`.
std::optional<platform::ImageThumbnail> embeddedOrDecoded(const platform::URL& file, int pixels,
                                                          int fewest) {
    if (auto stored = platform::ImageSource::embeddedThumbnail(file.path(), pixels);
        stored && std::max(stored->width, stored->height) >= fewest)
        return std::move(*stored);
    return decoded(file, pixels);
}

std::optional<platform::ImageThumbnail> firstLevel(
    const platform::URL& file, const std::vector<MultiResolutionCache::Resolution>& order) {
    auto& cache = MultiResolutionCache::shared();
    const auto levels = cache.cachedLevelURLs(file, order);
    for (const auto level : order) {
        const auto found = levels.find(level);
        if (found == levels.end()) continue;
        auto picture = decoded(found->second, static_cast<int>(level));
        // A level turned a quarter against its photo is deleted by the check.
        if (picture && !cache.checkLevelGeometry(picture->width, picture->height, file, level))
            return picture;
    }
    return std::nullopt;
}

}  // namespace

std::optional<platform::ImageThumbnail> analysisImage(const platform::URL& file) {
    using Level = MultiResolutionCache::Resolution;
    return firstLevel(file, {Level::medium, Level::large, Level::small, Level::tiny});
}

std::optional<platform::ImageThumbnail> peopleImage(const platform::URL& file) {
    using Level = MultiResolutionCache::Resolution;
    return firstLevel(file, {Level::large, Level::medium, Level::small, Level::tiny});
}

std::optional<platform::ImageThumbnail> largeLevelCached(const platform::URL& file,
                                                         XMPOrientation fileTurn) {
    using Level = MultiResolutionCache::Resolution;
    if (!MultiResolutionCache::shared().canUseOriginalDirectly(file))
        return firstLevel(file, {Level::large});
    auto picture = decoded(file, static_cast<int>(Level::large));
    if (picture) picture = turnedBy(std::move(*picture), fileTurn);
    return picture;
}

void requestLargeLevel(const platform::URL& file, std::function<void()> done) {
    MultiResolutionCache::shared().requestLevelFile(
        file, MultiResolutionCache::Resolution::large, 0, MultiResolutionCache::Lane::prefetch, 0,
        false, [done = std::move(done)](const MultiResolutionCache::LevelFileResult&) { done(); });
}

bool aspectsAgree(double first, double second) {
    return std::abs(first - second) <= 0.015 * std::max(first, second);
}

std::optional<platform::ImageThumbnail> originalImage(const platform::URL& file, int pixels,
                                                      XMPOrientation fileTurn) {
    if (pixels < 1) return std::nullopt;
    auto picture = embeddedOrDecoded(file, pixels, pixels);
    if (!picture) return std::nullopt;
    picture = turnedBy(std::move(*picture), fileTurn);
    using Level = MultiResolutionCache::Resolution;
    const auto cached = firstLevel(file, {Level::large, Level::medium, Level::small, Level::tiny});
    const auto aspect = [](const platform::ImageThumbnail& p) {
        return static_cast<double>(p.width) / p.height;
    };
    // Face boxes are kept relative to the frame the cache shows: without a
    // cached picture to compare with, the original is not taken.
    if (!cached || !aspectsAgree(aspect(*picture), aspect(*cached))) return std::nullopt;
    return picture;
}

platform::ImageThumbnail turnedBy(platform::ImageThumbnail picture, XMPOrientation rotation) {
    if (!rotation.mirrored && rotation.quarterTurnsCW == 0) return picture;
    const XMPOrientationService::Bitmap bitmap{picture.width, picture.height, 4, picture.rgba};
    auto turned =
        XMPOrientationService::orientedImage(bitmap, rotation.mirrored, rotation.quarterTurnsCW);
    if (!turned) return picture;
    return {turned->width, turned->height, std::move(turned->pixels)};
}

std::optional<platform::ImageThumbnail> fallbackImage(const platform::URL& file,
                                                      const PageRenderer& renderPage) {
    static const std::set<std::string> documents{"svg", "pdf", "ai", "eps", "ps", "idml"};
    if (!documents.contains(platform::FileFacts::lowercasedExtension(file)))
        return embeddedOrDecoded(file, fallbackPixels, fallbackPixels / 2);
    const auto page = renderPage ? renderPage(file, 1, fallbackPixels) : std::nullopt;
    if (!page || page->isEmpty()) return std::nullopt;
    return platform::ImageThumbnail{page->width, page->height, *page->pixels};
}

bool analysisModelsAvailable() {
    return imageClassifierAvailable() && platform::FaceEngine::modelsAvailable();
}

namespace {

// How to get the models; where QUILLMARSH_MODEL_RUNNER names a folder that
// holds no helper, how to mend the variable.
std::string modelsInstallText() {
    using platform::L10n;
    const char* named = std::getenv("QUILLMARSH_MODEL_RUNNER");
    if (named && *named) {
        const auto script = platform::ModelRunner::defaultOptions().script;
        std::error_code error;
        if (script.empty() || !std::filesystem::is_regular_file(script, error)) {
            constexpr const char* misnamed =
                "QUILLMARSH_MODEL_RUNNER names “%@”, which holds no model helper: set it to the "
                "absolute path of a tools/model-runner folder with its packages, or unset it, "
                "then restart Quillmarsh.";
            return L10n::format(L10n::text(misnamed, misnamed), std::string(named));
        }
    }
    constexpr const char* text =
        "The models come with the model helper, which needs Node.js and the helper's packages: "
        "run scripts/deps in the Quillmarsh source folder (scripts/run does it too), then "
        "restart Quillmarsh.";
    return L10n::text(text, text);
}

}  // namespace

std::string pictureModelsMissingText() {
    constexpr const char* text =
        "The picture models cannot run on this computer, so photos are not analyzed for what "
        "they show (objects, scenes and faces), and words such as “dog” or “beach” find nothing.";
    return platform::L10n::text(text, text) + " " + modelsInstallText();
}

std::string autoRotationModelsMissingText() {
    constexpr const char* text =
        "Auto-rotation is off: it needs the face models, which cannot run on this computer.";
    return platform::L10n::text(text, text) + " " + modelsInstallText();
}

bool imageClassifierAvailable() {
    const auto options = platform::ModelRunner::defaultOptions();
    return platform::ModelRunner::canRun(options) && !platform::ModelRunner::helperGaveUp() &&
           (platform::PictureClassifier::modelsInstalled(options.models / "centernet") ||
            platform::PictureClassifier::modelsInstalled(options.script.parent_path() /
                                                         "node_modules/@vladmandic/human/models"));
}

std::vector<std::pair<std::string, double>> tagsFrom(
    const std::vector<std::pair<std::string, float>>& observations) {
    std::vector<std::pair<std::string, float>> kept;
    for (const auto& observation : observations)
        if (observation.second >= minimumTagConfidence) kept.push_back(observation);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (kept.size() > maxTags) kept.resize(maxTags);
    std::vector<std::pair<std::string, double>> tags;
    for (auto& [identifier, confidence] : kept) {
        std::replace(identifier.begin(), identifier.end(), '_', ' ');
        auto label = platform::Text::trimWhitespace(platform::Text::lowercased(identifier));
        if (!label.empty()) tags.emplace_back(std::move(label), static_cast<double>(confidence));
    }
    return tags;
}

std::vector<std::string> wordLabels(const std::vector<std::pair<std::string, double>>& tags) {
    std::vector<std::string> labels;
    for (const auto& [label, confidence] : tags)
        if (confidence >= minimumWordConfidence) labels.push_back(label);
    return labels;
}

SearchVisionRecord analyze(const platform::ImageThumbnail& picture, Analysers& analysers) {
    // The three models answer from the helper's workers at once while the
    // text is read here; at most three requests of one photo are in work.
    std::optional<std::vector<platform::PictureClassifier::Observation>> observations;
    std::optional<std::vector<float>> learned;
    std::optional<std::vector<platform::FaceEngine::Face>> boxes;
    platform::Semaphore done;
    const auto queue = platform::DispatchQueue::global(platform::QoS::background);
    queue.async([&] { observations = analysers.labels.classify(picture); done.signal(); });
    queue.async([&] { learned = analysers.prints.print(picture); done.signal(); });
    queue.async([&] { boxes = analysers.faces.boxes(picture); done.signal(); });
    auto text = platform::Text::trimWhitespace(analysers.text.recognize(picture));
    for (int i = 0; i < 3; ++i) done.wait();

    SearchVisionRecord record;
    if (observations) {
        std::vector<std::pair<std::string, float>> found;
        for (const auto& o : *observations) found.emplace_back(std::string(o.identifier), o.confidence);
        record.tags = tagsFrom(found);
    }
    if (platform::Text::graphemeCount(text) > maxOCRCharacters)
        text = platform::Text::graphemePrefix(text, maxOCRCharacters);
    record.ocrText = std::move(text);
    if (learned)
        record.featurePrint = FeaturePrint::archive(*learned, FeaturePrint::learnedVersion);
    record.faceCount = boxes ? static_cast<int>(boxes->size()) : 0;
    // A print that is missing alone is a picture without features, not a
    // helper that failed.
    record.partial = !observations || !boxes;
    const auto labels = wordLabels(record.tags);
    record.searchText = searchText(
        labels, analysers.translations && !labels.empty() ? analysers.translations(labels)
                                                          : std::map<std::string, std::vector<std::string>>{});
    return record;
}

std::string searchText(const std::vector<std::string>& labels,
                       const std::map<std::string, std::vector<std::string>>& translations) {
    std::set<std::string> seen;
    std::string out;
    auto add = [&](std::string_view candidate) {
        auto trimmed = platform::Text::trimWhitespace(candidate);
        if (trimmed.empty() || !seen.insert(platform::Text::lowercased(trimmed)).second) return;
        if (!out.empty()) out += ' ';
        out += trimmed;
    };
    auto addWithPieces = [&](const std::string& text) {
        add(text);
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto blank = text.find(' ', start);
            const auto piece = std::string_view(text).substr(
                start, blank == std::string::npos ? std::string::npos : blank - start);
            if (platform::Text::graphemeCount(piece) >= 3) add(piece);
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
    };
    for (const auto& label : labels) {
        addWithPieces(label);
        if (auto names = translations.find(label); names != translations.end())
            for (const auto& name : names->second) addWithPieces(name);
    }
    return out;
}

}  // namespace quillmarsh::SearchVision

/*
 * Classifying a photo takes a picture from the injected image source, a model from the injected
 * loader, and a softmax that turns the model's logits into degrees and a confidence. The outcome
 * of loading is the only state that changes; it is kept under the lock, and success and failure
 * both last as long as the service. A picture without all its pixels, a failed prediction or
 * unusable logits end in no classification, not in an upright one. Models receive the bitmap
 * itself and call the normalising helper only if they want the square.
 */
#include "app/filecommands/OrientationDetectionService.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/FaceOrientationModel.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/ImageSource.hpp"
#include "platform/ModelRunner.hpp"

namespace quillmarsh {

namespace {

constexpr int drawnSide = 416;  // the photo's size before the 16-pixel crop
// (416 - 384) / 2 = 16 pixels are cut from each side.
constexpr int cropped = (drawnSide - OrientationDetectionService::inputSide) / 2;
// One multiplication and one addition per channel, in red, green, blue order, replace dividing by
// 255, subtracting the mean and dividing by the deviation. Red 0 gives about -2.118 and red 255
// about 2.249.
constexpr float scale[3] = {0.017124753f, 0.017507002f, 0.017429193f};
constexpr float offset[3] = {-2.1179039f, -2.0357141f, -1.8044444f};

// The pixel of the photo drawn over white at (x, y) of the 416 square,
// bilinear between the four nearest source pixels.
void sampleOverWhite(const BitmapImage& image, double x, double y, std::uint8_t out[3]) {
    // The halves align pixel centres. With a width of 832, x = 0 maps to 0.5 * 2 - 0.5 = 0.5,
    // midway between the first two columns; with 208 it maps to -0.25 and is clamped to 0.
    const double sx = std::clamp((x + 0.5) * image.width / drawnSide - 0.5, 0.0, image.width - 1.0);
    const double sy =
        std::clamp((y + 0.5) * image.height / drawnSide - 0.5, 0.0, image.height - 1.0);
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    // At the last column both neighbours are the same pixel, so the read stays inside the buffer.
    const int x1 = std::min(x0 + 1, image.width - 1);
    const int y1 = std::min(y0 + 1, image.height - 1);
    const double fx = sx - x0;
    const double fy = sy - y0;
    const auto& p = *image.pixels;
    // Widened before multiplying, so that the index of a large picture does not overflow int.
    const auto at = [&](int px, int py, int c) {
        return static_cast<double>(p[(static_cast<std::size_t>(py) * image.width + px) * 4 + c]);
    };
    double rgba[4];
    for (int c = 0; c < 4; ++c) {
        const double top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
        const double bottom = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
        rgba[c] = top * (1 - fy) + bottom * fy;
    }
    // Colour is weighted by its own alpha and white fills the rest: black with alpha 128 becomes
    // 127.
    const double alpha = rgba[3] / 255.0;
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(std::lround(rgba[c] * alpha + 255.0 * (1 - alpha)));
    }
}

// sampleOverWhite indexes without bounds checks and relies on this test. An 8 by 8 picture needs
// 256 bytes; a longer buffer is accepted.
bool hasAllPixels(const BitmapImage& image) {
    return !image.isEmpty() &&
           image.pixels->size() >= static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

OrientationDetectionService::OrientationDetectionService(ModelLoader loader,
                                                         AnalysisImageSource images)
    : loader_(std::move(loader)), images_(std::move(images)) {}

OrientationDetectionService& OrientationDetectionService::shared() {
    return platform::SharedInstance<OrientationDetectionService>::get();
}

// The returned function keeps a reference to the cache, so the cache must outlive it.
OrientationDetectionService::AnalysisImageSource OrientationDetectionService::cacheImages(
    MultiResolutionCache& cache) {
    // Medium, small, then large levels; the tiny level is too coarse. Where
    // the cache shows the original itself, the original at the level's size.
    return [&cache](const platform::URL& url) -> std::optional<BitmapImage> {
        using R = MultiResolutionCache::Resolution;
        const auto bitmap = [](platform::ImageThumbnail&& decoded) {
            return BitmapImage{
                decoded.width, decoded.height,
                std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded.rgba))};
        };
        constexpr R order[] = {R::medium, R::small, R::large};
        // A size that does not decode passes the turn to the next one; none is answered only when
        // all three fail.
        if (cache.canUseOriginalDirectly(url)) {
            for (R level : order)
                if (auto decoded = platform::ImageSource::thumbnail(url.path(), int(level)))
                    return bitmap(std::move(*decoded));
            return std::nullopt;
        }
        const auto levels = cache.cachedLevelURLs(url, {std::begin(order), std::end(order)});
        for (R level : order) {
            const auto it = levels.find(level);
            if (it == levels.end()) continue;
            auto decoded = platform::ImageSource::thumbnail(it->second.path(), int(level));
            if (!decoded) continue;
            // A level turned against the photo's orientation is dropped (and
            // made again by the cache).
            if (cache.checkLevelGeometry(decoded->width, decoded->height, url, level)) continue;
            return bitmap(std::move(*decoded));
        }
        return std::nullopt;
    };
}

std::shared_ptr<OrientationDetectionService> OrientationDetectionService::makeSharedInstance() {
    auto images = cacheImages(MultiResolutionCache::shared());
    // No whole-picture classifier exists here: the face detector of the model
    // helper stands in, so a photo without faces (a landscape lying sideways)
    // gets no opinion and is never turned.
    auto loader = []() -> LoadResult {
        // The error text makes loadedModel log this reason and remember the failure.
        if (!platform::FaceEngine::modelsAvailable())
            return {nullptr, "i modelli dei volti non sono installati"};
        return {std::make_shared<FaceOrientationModel>(platform::ModelRunner::shared()), {}};
    };
    return std::make_shared<OrientationDetectionService>(std::move(loader), std::move(images));
}

// The lock is held during the load, so a second thread waits and then gets the same model instead
// of loading another.
std::shared_ptr<OrientationModel> OrientationDetectionService::loadedModel() {
    std::lock_guard guard(lock_);
    if (model_) return model_;
    if (loadFailed_) return nullptr;
    const auto started = std::chrono::steady_clock::now();
    // An empty loader gives a result with neither model nor error, which takes the second message
    // below.
    LoadResult loaded = loader_ ? loader_() : LoadResult{};
    if (!loaded.model) {
        loadFailed_ = true;
        if (loaded.error) {
            logLine("❌ AUTO-ROTATE: il modello non si carica: " + *loaded.error);
        } else {
            logLine("❌ AUTO-ROTATE: OrientationClassifier.mlmodelc non è nel bundle");
        }
        return nullptr;
    }
    model_ = std::move(loaded.model);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    BufferedLogger::log(fmt::format("🔄 AUTO-ROTATE: modello caricato in {:.0f} ms", ms));
    return model_;
}

std::optional<BitmapImage> OrientationDetectionService::cachedAnalysisImage(
    const platform::URL& imageURL) const {
    return images_ ? images_(imageURL) : std::nullopt;
}

std::optional<std::vector<float>> OrientationDetectionService::modelInput(
    const BitmapImage& image) {
    if (!hasAllPixels(image)) return std::nullopt;
    std::vector<float> input(3 * planeSize);
    std::uint8_t rgb[3];
    for (int y = 0; y < inputSide; ++y) {
        for (int x = 0; x < inputSide; ++x) {
            // Only the centre of the 416 square is sampled: x = 0 reads column 16 and x = 383
            // reads column 399.
            sampleOverWhite(image, x + cropped, y + cropped, rgb);
            const std::size_t i = static_cast<std::size_t>(y) * inputSide + x;
            // Planes follow one another, not interleaved: pixel i has its red at i, its green at
            // 147456 + i and its blue at 294912 + i.
            for (int c = 0; c < 3; ++c) input[c * planeSize + i] = rgb[c] * scale[c] + offset[c];
        }
    }
    return input;
}

std::optional<OrientationClassification> OrientationDetectionService::classifyLogits(
    const std::vector<float>& logits) {
    if (logits.size() <= 3) return std::nullopt;
    // Subtracting the largest logit makes the largest exponential 1, so logits such as 1000 do not
    // overflow. Logits 0, 2, 0, 0 give about 0.135, 1, 0.135, 0.135, hence 90 degrees with
    // confidence 0.71.
    const double m = *std::max_element(logits.begin(), logits.begin() + 4);
    double e[4];
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += e[i] = std::exp(static_cast<double>(logits[i]) - m);
    // Written as a negation so that a NaN sum is refused as well.
    if (!(sum > 0)) return std::nullopt;
    int best = 0;
    // The strict comparison keeps the lower class in a tie. Four equal logits therefore come out
    // as 0 degrees with confidence 0.25, and a caller has to read them with that confidence.
    for (int i = 1; i < 4; ++i) {
        if (e[i] > e[best]) best = i;
    }
    static constexpr int degrees[4] = {0, 90, 180, 270};
    return OrientationClassification{degrees[best], e[best] / sum};
}

std::optional<OrientationClassification> OrientationDetectionService::classify(
    const BitmapImage& image, OrientationModel& model) {
    if (!hasAllPixels(image)) return std::nullopt;
    auto logits = model.predict(image);
    if (!logits) {
        logLine("❌ AUTO-ROTATE: inferenza fallita: " + logits.error());
        return std::nullopt;
    }
    return classifyLogits(*logits);
}

}  // namespace quillmarsh

// Tells how many quarter turns clockwise a photo needs to stand upright, and
// how sure it is, from an image classifier run on a 384-pixel square of it.
// The model is loaded once per process; a model that is missing or does not
// load is never tried again. Any thread; loading is serialised by the lock.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class MultiResolutionCache;

// A loaded orientation classifier. It looks at the picture itself (a model
// that wants the normalised square makes it with `modelInput`) and answers the
// "logits" of the classes 0°, 90°, 180°, 270°: four equal values when it has
// no opinion, which is never read as upright.
class OrientationModel {
public:
    virtual ~OrientationModel() = default;
    // The logits, or the error's description.
    virtual std::expected<std::vector<float>, std::string> predict(const BitmapImage& picture) = 0;
};

struct OrientationClassification {
    int degrees = 0;  // 0, 90, 180 or 270: the clockwise turn that makes the photo upright
    double confidence = 0;
    bool operator==(const OrientationClassification&) const = default;
};

class OrientationDetectionService {
public:
    static constexpr int inputSide = 384;
    static constexpr std::size_t planeSize = inputSide * inputSide;

    // What a load found: a model, a model that failed (its error), or none.
    struct LoadResult {
        std::shared_ptr<OrientationModel> model;
        std::optional<std::string> error;
    };
    using ModelLoader = std::function<LoadResult()>;
    // The cached picture of a photo to analyse, or none.
    using AnalysisImageSource = std::function<std::optional<BitmapImage>(const platform::URL&)>;

    // Without a loader no model is found.
    explicit OrientationDetectionService(ModelLoader loader = {}, AnalysisImageSource images = {});

    static OrientationDetectionService& shared();
    static std::shared_ptr<OrientationDetectionService> makeSharedInstance();
    // The pictures of `cache`: its medium, small or large level, the first
    // that is valid and not turned against the photo; the original where the
    // cache shows originals.
    static AnalysisImageSource cacheImages(MultiResolutionCache& cache);

    std::shared_ptr<OrientationModel> loadedModel();
    std::optional<BitmapImage> cachedAnalysisImage(const platform::URL& imageURL) const;

    // The white square, the photo squeezed to 416 × 416 and its centre kept,
    // normalised with the ImageNet means and deviations; none for an empty image.
    static std::optional<std::vector<float>> modelInput(const BitmapImage& image);
    // Softmax over the first four logits; the lower class wins a tie, and a
    // tie of all four is no opinion.
    static std::optional<OrientationClassification> classifyLogits(
        const std::vector<float>& logits);
    static std::optional<OrientationClassification> classify(const BitmapImage& image,
                                                             OrientationModel& model);

private:
    ModelLoader loader_;
    AnalysisImageSource images_;
    std::mutex lock_;
    std::shared_ptr<OrientationModel> model_;  // lock_
    bool loadFailed_ = false;                  // lock_
};

}  // namespace quillmarsh

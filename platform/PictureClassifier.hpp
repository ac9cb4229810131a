// What a picture shows, as the 80 COCO object classes of the object detector
// in the model helper (`ModelRunner`): each class found once, with the best
// score of its boxes, best first, where that score reaches the detector's own
// least confidence (its boxes below are noise). Any thread; the runner
// bounds the work.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ImageSource.hpp"

namespace platform {

class ModelRunner;

class PictureClassifier {
public:
    // Pictures are scaled down to fit this square before they are sent.
    static constexpr int analysisSide = 512;
    static constexpr float minimumScore = 0.15f;

    struct Observation {
        std::string_view identifier;  // one of classNames()
        float confidence = 0;
    };

    // The detector's classes in its order, lowercase English.
    static const std::array<std::string_view, 80>& classNames();
    static bool modelsInstalled(const std::filesystem::path& folder);

    explicit PictureClassifier(ModelRunner& runner);

    // None when the picture is empty or the helper cannot run or fails.
    std::optional<std::vector<Observation>> classify(const ImageThumbnail& picture);

private:
    ModelRunner& runner_;
};

}  // namespace platform

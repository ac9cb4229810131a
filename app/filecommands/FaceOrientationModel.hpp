// Tells a photo's upright turn from faces: the face detector looks at the
// picture at each quarter turn, and the turn whose face it is surest of wins.
// A picture without a face at any turn gets no opinion.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "app/filecommands/OrientationDetectionService.hpp"
#include "platform/ImageSource.hpp"

namespace platform {
class ModelRunner;
}

namespace quillmarsh {

class FaceOrientationModel : public OrientationModel {
public:
    // The score of the surest face of an upright picture (0 without one), or
    // none when the detector cannot run.
    using BestFaceScore = std::function<std::optional<double>(const platform::ImageThumbnail&)>;

    explicit FaceOrientationModel(platform::ModelRunner& runner);
    explicit FaceOrientationModel(BestFaceScore bestFace);

    std::expected<std::vector<float>, std::string> predict(const BitmapImage& picture) override;

    // The picture turned clockwise by `quarterTurns` quarter turns.
    static platform::ImageThumbnail turned(const platform::ImageThumbnail& picture,
                                           int quarterTurns);
    // Logits whose softmax is each turn's share of the scores; four zeros when
    // no turn has a face.
    static std::vector<float> logits(const std::array<double, 4>& scores);

private:
    BestFaceScore bestFace_;
};

}  // namespace quillmarsh

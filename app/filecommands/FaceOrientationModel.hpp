// Tells a photo's upright turn from faces: the face detector looks at the
// picture at each quarter turn, and each turn's evidence is what its faces
// score above the detector's own acceptance. A picture without a face at any
// turn gets no opinion; one weak face is never sure enough to turn a photo.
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
    // The scores of the faces found in an upright picture (empty without
    // one), or none when the detector cannot run.
    using FaceScores =
        std::function<std::optional<std::vector<double>>(const platform::ImageThumbnail&)>;

    // Faces scored at or below the detector's acceptance are no evidence.
    static constexpr double weakestFace = 0.5;
    // Every turn's evidence before its faces. A lone face of score s is
    // (s - 0.5 + f) / (s - 0.5 + 4f) sure, 0.9 (the standard threshold) at
    // s = 0.5 + 26f = 0.85. The detector scores lone portraits 0.97 and 0.90
    // (0.92 and 0.91 sure), a small face 0.74 (0.86: left alone), and the
    // sideways faces it finds in group photos up to 0.87 beside truer ones.
    static constexpr double evidenceFloor = 0.0135;

    explicit FaceOrientationModel(platform::ModelRunner& runner);
    explicit FaceOrientationModel(FaceScores faces);

    std::expected<std::vector<float>, std::string> predict(const BitmapImage& picture) override;

    // The picture turned clockwise by `quarterTurns` quarter turns.
    static platform::ImageThumbnail turned(const platform::ImageThumbnail& picture,
                                           int quarterTurns);
    // Logits whose softmax is each turn's share of the evidence; four equal
    // ones (no opinion) when no turn has a face above the weakest.
    static std::vector<float> logits(const std::array<std::vector<double>, 4>& scores);

private:
    FaceScores faces_;
};

}  // namespace quillmarsh

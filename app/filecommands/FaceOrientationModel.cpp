#include "app/filecommands/FaceOrientationModel.hpp"

#include <algorithm>
#include <cmath>

#include "app/xmp/XMPOrientationService.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/ModelRunner.hpp"

namespace quillmarsh {

namespace {

// A turn without a face still keeps a small share, so a face seen at one
// turn only is sure but never certain.
constexpr double scoreFloor = 1e-3;

}  // namespace

FaceOrientationModel::FaceOrientationModel(platform::ModelRunner& runner)
    : bestFace_([&runner](const platform::ImageThumbnail& picture) -> std::optional<double> {
          platform::FaceEngine engine(runner);
          const auto faces = engine.boxes(picture);
          if (!faces) return std::nullopt;
          double best = 0;
          for (const auto& face : *faces) best = std::max(best, face.score);
          return best;
      }) {}

FaceOrientationModel::FaceOrientationModel(BestFaceScore bestFace)
    : bestFace_(std::move(bestFace)) {}

platform::ImageThumbnail FaceOrientationModel::turned(const platform::ImageThumbnail& picture,
                                                      int quarterTurns) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return picture;
    auto out = XMPOrientationService::orientedImage({picture.width, picture.height, 4, picture.rgba},
                                                    false, turns);
    if (!out) return picture;
    return {out->width, out->height, std::move(out->pixels)};
}

std::vector<float> FaceOrientationModel::logits(const std::array<double, 4>& scores) {
    if (std::ranges::none_of(scores, [](double s) { return s > 0; })) return std::vector<float>(4, 0);
    std::vector<float> out;
    for (double s : scores) out.push_back(static_cast<float>(std::log(std::max(s, scoreFloor))));
    return out;
}

std::expected<std::vector<float>, std::string> FaceOrientationModel::predict(
    const BitmapImage& picture) {
    const platform::ImageThumbnail upright{picture.width, picture.height, *picture.pixels};
    std::array<double, 4> scores{};
    for (int turn = 0; turn < 4; ++turn) {
        const auto score = bestFace_(turned(upright, turn));
        if (!score) return std::unexpected("il rilevatore di volti non risponde");
        scores[turn] = *score;
    }
    return logits(scores);
}

}  // namespace quillmarsh

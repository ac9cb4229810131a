#include "app/filecommands/FaceOrientationModel.hpp"

#include <algorithm>
#include <cmath>

#include "app/xmp/XMPOrientationService.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/ModelRunner.hpp"

namespace quillmarsh {

FaceOrientationModel::FaceOrientationModel(platform::ModelRunner& runner)
    : faces_([&runner](
                 const platform::ImageThumbnail& picture) -> std::optional<std::vector<double>> {
          platform::FaceEngine engine(runner);
          const auto faces = engine.boxes(picture);
          if (!faces) return std::nullopt;
          std::vector<double> scores;
          for (const auto& face : *faces) scores.push_back(face.score);
          return scores;
      }) {}

FaceOrientationModel::FaceOrientationModel(FaceScores faces) : faces_(std::move(faces)) {}

platform::ImageThumbnail FaceOrientationModel::turned(const platform::ImageThumbnail& picture,
                                                      int quarterTurns) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns == 0) return picture;
    auto out = XMPOrientationService::orientedImage({picture.width, picture.height, 4, picture.rgba},
                                                    false, turns);
    if (!out) return picture;
    return {out->width, out->height, std::move(out->pixels)};
}

std::vector<float> FaceOrientationModel::logits(const std::array<std::vector<double>, 4>& scores) {
    std::vector<float> out;
    for (const auto& turn : scores) {
        double evidence = evidenceFloor;
        for (double s : turn) evidence += std::max(0.0, s - weakestFace);
        out.push_back(static_cast<float>(std::log(evidence)));
    }
    return out;
}

std::expected<std::vector<float>, std::string> FaceOrientationModel::predict(
    const BitmapImage& picture) {
    const platform::ImageThumbnail upright{picture.width, picture.height, *picture.pixels};
    std::array<std::vector<double>, 4> scores;
    for (int turn = 0; turn < 4; ++turn) {
        auto found = faces_(turned(upright, turn));
        if (!found) return std::unexpected("il rilevatore di volti non risponde");
        scores[turn] = std::move(*found);
    }
    return logits(scores);
}

}  // namespace quillmarsh

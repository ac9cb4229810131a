#include "platform/FaceEngine.hpp"

#include <algorithm>
#include <cmath>

#include "platform/FileSystem.hpp"
#include "platform/ModelRunner.hpp"

namespace platform {

FaceEngine::FaceEngine(ModelRunner& runner) : runner_(runner) {}

const std::vector<std::string>& FaceEngine::modelFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> names;
        for (const char* model :
             {"tiny_face_detector_model", "face_landmark_68_model", "face_recognition_model"}) {
            names.push_back(std::string(model) + "-weights_manifest.json");
            names.push_back(std::string(model) + ".bin");
        }
        return names;
    }();
    return files;
}

bool FaceEngine::modelsInstalled(const std::filesystem::path& folder) {
    return std::ranges::all_of(modelFiles(), [&](const std::string& name) {
        auto info = FileSystem::stat(folder / name);
        return info && info->type == FileType::file && info->size > 0;
    });
}

bool FaceEngine::modelsAvailable() {
    const auto options = ModelRunner::defaultOptions();
    return ModelRunner::canRun(options) && !ModelRunner::helperGaveUp() &&
           (modelsInstalled(options.models / "face-api") ||
            modelsInstalled(options.script.parent_path() /
                            "node_modules/@vladmandic/face-api/model"));
}

std::optional<std::vector<FaceEngine::Face>> FaceEngine::detect(const ImageThumbnail& picture) {
    return run(picture, true);
}

std::optional<std::vector<FaceEngine::Face>> FaceEngine::boxes(const ImageThumbnail& picture) {
    return run(picture, false);
}

std::optional<std::vector<FaceEngine::Face>> FaceEngine::run(const ImageThumbnail& picture,
                                                             bool described) {
    const auto sent = ModelPicture::fromRGBA(picture, analysisSide);
    if (!sent) return std::nullopt;
    const auto answer = runner_.run(described ? "faces" : "face-boxes", *sent);
    if (!answer || answer->empty()) return std::nullopt;
    const auto& v = *answer;
    const std::size_t stride = described ? 5 + 2 * landmarkCount + descriptorLength : 5;
    const auto count = static_cast<std::size_t>(v[0]);
    if (v[0] < 0 || v.size() != 1 + count * stride) return std::nullopt;
    // Pixels of the picture sent, back to the picture given.
    const double scale = static_cast<double>(std::max(picture.width, picture.height)) /
                         std::max(sent->width, sent->height);
    std::vector<Face> faces;
    for (std::size_t i = 0; i < count; ++i) {
        const float* f = v.data() + 1 + i * stride;
        const double left = std::clamp<double>(f[0], 0, sent->width);
        const double top = std::clamp<double>(f[1], 0, sent->height);
        const double right = std::clamp<double>(f[0] + f[2], 0, sent->width);
        const double bottom = std::clamp<double>(f[1] + f[3], 0, sent->height);
        if (right <= left || bottom <= top) continue;
        Face face;
        face.x = left / sent->width;
        face.y = top / sent->height;
        face.width = (right - left) / sent->width;
        face.height = (bottom - top) / sent->height;
        face.score = f[4];
        face.sizePixels = static_cast<int>(std::lround(std::max(right - left, bottom - top) * scale));
        if (described) {
            for (int p = 0; p < landmarkCount; ++p)
                face.landmarks.push_back({f[5 + 2 * p] / sent->width, f[6 + 2 * p] / sent->height});
            if (face.sizePixels >= smallestDescribedFace) {
                std::vector<float> vector(f + 5 + 2 * landmarkCount,
                                          f + 5 + 2 * landmarkCount + descriptorLength);
                double norm = 0;
                for (const float x : vector) norm += static_cast<double>(x) * x;
                if (norm > 0 && std::isfinite(norm)) {
                    for (auto& x : vector) x = static_cast<float>(x / std::sqrt(norm));
                    face.embedding = std::move(vector);
                }
            }
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace platform

#include "platform/FaceEngine.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect/face.hpp>

namespace platform {

struct FaceEngine::Networks {
    cv::Ptr<cv::FaceDetectorYN> detector;
    cv::Ptr<cv::FaceRecognizerSF> recognizer;
};

FaceEngine::FaceEngine(std::filesystem::path detector, std::filesystem::path recognizer)
    : detectorFile_(std::move(detector)), recognizerFile_(std::move(recognizer)) {}

FaceEngine::~FaceEngine() = default;

bool FaceEngine::load() {
    if (tried_) return networks_ != nullptr;
    tried_ = true;
    try {
        auto networks = std::make_unique<Networks>();
        networks->detector =
            cv::FaceDetectorYN::create(detectorFile_.string(), "", cv::Size(320, 320));
        networks->recognizer = cv::FaceRecognizerSF::create(recognizerFile_.string(), "");
        if (networks->detector && networks->recognizer) networks_ = std::move(networks);
    } catch (const cv::Exception&) {
        networks_.reset();
    }
    return networks_ != nullptr;
}

std::optional<std::vector<FaceEngine::Face>> FaceEngine::detect(const ImageThumbnail& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4 ||
        !load())
        return std::nullopt;
    try {
        cv::Mat rgba(picture.height, picture.width, CV_8UC4,
                     const_cast<std::uint8_t*>(picture.rgba.data()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        networks_->detector->setInputSize(bgr.size());
        cv::Mat boxes;
        networks_->detector->detect(bgr, boxes);
        std::vector<Face> faces;
        for (int row = 0; row < boxes.rows; ++row) {
            const auto* value = boxes.ptr<float>(row);
            Face face;
            const double left = std::clamp<double>(value[0], 0, picture.width);
            const double top = std::clamp<double>(value[1], 0, picture.height);
            const double right = std::clamp<double>(value[0] + value[2], 0, picture.width);
            const double bottom = std::clamp<double>(value[1] + value[3], 0, picture.height);
            if (right <= left || bottom <= top) continue;
            face.x = left / picture.width;
            face.y = top / picture.height;
            face.width = (right - left) / picture.width;
            face.height = (bottom - top) / picture.height;
            face.score = value[14];
            face.sizePixels = static_cast<int>(std::lround(std::max(right - left, bottom - top)));
            if (face.sizePixels >= smallestDescribedFace) {
                cv::Mat aligned, feature;
                networks_->recognizer->alignCrop(bgr, boxes.row(row), aligned);
                networks_->recognizer->feature(aligned, feature);
                if (feature.type() == CV_32F && !feature.empty()) {
                    feature = feature.reshape(1, 1).clone();
                    std::vector<float> vector(feature.begin<float>(), feature.end<float>());
                    double norm = 0;
                    for (const float v : vector) norm += static_cast<double>(v) * v;
                    if (norm > 0) {
                        for (auto& v : vector) v = static_cast<float>(v / std::sqrt(norm));
                        face.embedding = std::move(vector);
                    }
                }
            }
            faces.push_back(std::move(face));
        }
        return faces;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace platform

#include "platform/FaceCounter.hpp"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

namespace platform {

namespace {

constexpr double scaleStep = 1.1;
constexpr int agreeingDetections = 5;
// Faces smaller than this share of the shorter edge are noise at the
// sizes pictures are analysed at.
constexpr int smallestFaceDivisor = 20;
constexpr int smallestFacePixels = 24;

}  // namespace

std::filesystem::path FaceCounter::standardCascade() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

FaceCounter::FaceCounter(std::filesystem::path cascade) : cascade_(std::move(cascade)) {}

FaceCounter::~FaceCounter() = default;

bool FaceCounter::load() {
    if (tried_) return classifier_ != nullptr;
    tried_ = true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(cascade_, error)) return false;
    auto classifier = std::make_unique<cv::CascadeClassifier>();
    try {
        if (!classifier->load(cascade_.string()) || classifier->empty()) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    classifier_ = std::move(classifier);
    return true;
}

bool FaceCounter::isAvailable() {
    return load();
}

int FaceCounter::count(const ImageThumbnail& picture) {
    if (!load() || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return 0;
    cv::Mat rgba(picture.height, picture.width, CV_8UC4,
                 const_cast<std::uint8_t*>(picture.rgba.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    cv::equalizeHist(grey, grey);
    const int smallest =
        std::max(smallestFacePixels, std::min(picture.width, picture.height) / smallestFaceDivisor);
    std::vector<cv::Rect> faces;
    try {
        classifier_->detectMultiScale(grey, faces, scaleStep, agreeingDetections, 0,
                                      cv::Size(smallest, smallest));
    } catch (const cv::Exception&) {
        return 0;
    }
    return static_cast<int>(faces.size());
}

}  // namespace platform

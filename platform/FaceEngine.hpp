// Faces found and described by OpenCV's DNN face models: the YuNet detector
// and the SFace recogniser, both ONNX files the user installs. One instance is
// used by one thread at a time (the networks keep state).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ImageSource.hpp"

namespace cv {
class FaceDetectorYN;
class FaceRecognizerSF;
}  // namespace cv

namespace platform {

class FaceEngine {
public:
    // Faces smaller than this (pixels, the box's longer side) get no vector.
    static constexpr int smallestDescribedFace = 100;

    struct Face {
        double x = 0;  // box as fractions of the picture, from the top left
        double y = 0;
        double width = 0;
        double height = 0;
        double score = 0;
        int sizePixels = 0;
        std::optional<std::vector<float>> embedding;  // unit length
    };

    FaceEngine(std::filesystem::path detector, std::filesystem::path recognizer);
    ~FaceEngine();
    FaceEngine(const FaceEngine&) = delete;
    FaceEngine& operator=(const FaceEngine&) = delete;

    // The faces of an upright RGBA picture; none when a model cannot be
    // loaded or run on it.
    std::optional<std::vector<Face>> detect(const ImageThumbnail& picture);

private:
    bool load();

    std::filesystem::path detectorFile_;
    std::filesystem::path recognizerFile_;
    struct Networks;
    std::unique_ptr<Networks> networks_;
    bool tried_ = false;
};

}  // namespace platform

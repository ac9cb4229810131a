// Faces counted in a picture with OpenCV's frontal-face Haar cascade: the
// picture turned grey, its histogram equalised, boxes kept where five or more
// detections agree. One instance is used by one thread at a time (the
// classifier keeps state).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/ImageSource.hpp"

namespace cv {
class CascadeClassifier;
}

namespace platform {

class FaceCounter {
public:
    // The cascade that Debian's opencv-data installs.
    static std::filesystem::path standardCascade();

    explicit FaceCounter(std::filesystem::path cascade = standardCascade());
    ~FaceCounter();
    FaceCounter(const FaceCounter&) = delete;
    FaceCounter& operator=(const FaceCounter&) = delete;

    // False when the cascade file is missing or unreadable; every count is 0 then.
    bool isAvailable();
    // The number of frontal faces in an RGBA picture.
    int count(const ImageThumbnail& picture);

private:
    bool load();

    std::filesystem::path cascade_;
    std::unique_ptr<cv::CascadeClassifier> classifier_;
    bool tried_ = false;
};

}  // namespace platform

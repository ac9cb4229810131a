// A learned similarity print of a picture: the 1280 pooled features of the
// content classifier's network (MobileNetV2) in the model helper, scaled to
// unit length, so that the cosine distance of two prints tells how alike the
// pictures are. Any thread; the runner bounds the work.
#pragma once

#include <optional>
#include <vector>

#include "platform/ImageSource.hpp"

namespace platform {

class ModelRunner;

class FeaturePrinter {
public:
    static constexpr int analysisSide = 224;
    static constexpr std::size_t length = 1280;

    explicit FeaturePrinter(ModelRunner& runner);

    // None when the picture is empty, the helper fails, or the features are
    // all 0 (nothing to compare).
    std::optional<std::vector<float>> print(const ImageThumbnail& picture);

private:
    ModelRunner& runner_;
};

}  // namespace platform

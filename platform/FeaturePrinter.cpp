#include "platform/FeaturePrinter.hpp"

#include <cmath>

#include "platform/ModelRunner.hpp"

namespace platform {

FeaturePrinter::FeaturePrinter(ModelRunner& runner) : runner_(runner) {}

std::optional<std::vector<float>> FeaturePrinter::print(const ImageThumbnail& picture) {
    const auto sent = ModelPicture::fromRGBA(picture, analysisSide);
    if (!sent) return std::nullopt;
    auto answer = runner_.run("print", *sent);
    if (!answer || answer->size() != length) return std::nullopt;
    double norm = 0;
    for (const float v : *answer) norm += static_cast<double>(v) * v;
    if (!(norm > 1e-12) || !std::isfinite(norm)) return std::nullopt;
    for (auto& v : *answer) v = static_cast<float>(v / std::sqrt(norm));
    return std::move(*answer);
}

}  // namespace platform

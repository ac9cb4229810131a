#include "raw-editor/RawEditPixelProbe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {

RawEditPixelProbe::RawEditPixelProbe(const RawEditorModel& model,
                                     std::function<MGAdjustValues()> developValues,
                                     bool needsWidePicture)
    : m_(model), developValues_(std::move(developValues)), needsWidePicture_(needsWidePicture) {}

std::string RawEditPixelProbe::textAt(float x, float y, const MGRawLayout& L) {
    std::string text;
    const HalfImageRef source = m_.fullRaster       ? m_.fullRaster
                                : m_.embeddedLinear ? m_.embedded
                                                    : nullptr;
    if (!m_.cropMode && source && source->width > 0 && source->height > 0 &&
        L.imageRect.contains(x, y)) {
        const MGRect r =
            MGImageRectInPreview(L.imageRect, static_cast<float>(source->width),
                                 static_cast<float>(source->height), m_.zoom, m_.panX, m_.panY);
        if (r.contains(x, y) && (!needsWidePicture_ || r.width() > 1)) {
            const int W = source->width, H = source->height;
            const int col = std::clamp(
                static_cast<int>(std::floor((x - r.left) / r.width() * static_cast<float>(W))), 0,
                W - 1);
            const int row = std::clamp(
                static_cast<int>(std::floor((y - r.top) / r.height() * static_cast<float>(H))), 0,
                H - 1);
            auto pixel = std::make_shared<HalfImage>(1, 1);
            std::copy_n(source->pixel(col, row), 4, pixel->pixel(0, 0));
            // The measured values come from the whole picture, not the pixel.
            const MGAdjustValues values = MGResolveMeasuredValues(
                m_.scopeSource ? m_.scopeSource : source, developValues_(), m_.preserveHighlights);
            DevelopedPixels out;
            if (MGRenderDevelopedPixels(pixel, values, m_.preserveHighlights, out) &&
                out.rgba.size() >= 4) {
                int c[3];
                for (int i = 0; i < 3; ++i)
                    c[i] = static_cast<int>(
                        std::lround(std::clamp(MGHalfToFloat(out.rgba[static_cast<std::size_t>(i)]),
                                               0.0f, 1.0f) *
                                    255));
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, "R %d  G %d  B %d", c[0], c[1], c[2]);
                text = buffer;
            }
        }
    }
    return text;
}

}  // namespace cameraraw

#include "raw-editor/ui/PreviewPainter.hpp"

#include <algorithm>
#include <cstring>

#include "camera-raw/HalfFloat.hpp"
#include "raw-editor/RawEditCrop.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

QImage frameImage(const PreviewFrame& frame, bool deepColor) {
    const DevelopedPixels& px = frame.pixels;
    if (px.width < 1 || px.height < 1 || px.rgba.empty()) return {};
    if (deepColor) {
        QImage image(px.width, px.height, QImage::Format_RGBA16FPx4);
        const std::size_t row = static_cast<std::size_t>(px.width) * 8;
        for (int y = 0; y < px.height; ++y)
            std::memcpy(image.scanLine(y),
                        px.rgba.data() + static_cast<std::size_t>(y) * px.width * 4, row);
        return image;
    }
    QImage image(px.width, px.height, QImage::Format_RGBA8888);
    if (image.bytesPerLine() == px.width * 4) {
        MGHalfPixelsToRGBA8(px.rgba.data(), static_cast<std::size_t>(px.width) * px.height,
                            image.bits(), px.width);
    } else {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(px.width) * px.height * 4);
        MGHalfPixelsToRGBA8(px.rgba.data(), static_cast<std::size_t>(px.width) * px.height,
                            packed.data(), px.width);
        for (int y = 0; y < px.height; ++y)
            std::memcpy(image.scanLine(y),
                        packed.data() + static_cast<std::size_t>(y) * px.width * 4,
                        static_cast<std::size_t>(px.width) * 4);
    }
    return image;
}

void PreviewPainter::paint(const MGRawEditState& s, const MGRawLayout& L, const QImage& image,
                           QPoint deviceOrigin) {
    p_.save();
    p_.fillRect(toQRect(L.imageRect), argb(rawcolors::previewBackground));
    p_.setClipRect(toQRect(L.imageRect));
    if (s.shown) {
        const MGRect dst =
            MGImageRectInPreview(L.imageRect, static_cast<float>(s.shownW),
                                 static_cast<float>(s.shownH), s.zoom, s.panX, s.panY);
        p_.fillRect(toQRect(dst.outset(1, 1)), argb(rawcolors::imageFrame));
        if (!image.isNull()) {
            const float scale = std::max(s.backingScale, 0.01f);
            const QRectF target(deviceOrigin.x() / scale, deviceOrigin.y() / scale,
                                image.width() / scale, image.height() / scale);
            // A turn with the crop tool shows at once, scaled to cover the
            // picture's frame and clipped to it; the pixels follow.
            if (const auto turn =
                    MGCropRotationPreview(s.cropRotating, s.cropRotHold, s.cropRotDelta,
                                          s.cropRotStartDeg, dst.width(), dst.height())) {
                p_.setClipRect(toQRect(dst), Qt::IntersectClip);
                p_.translate(dst.midX(), dst.midY());
                p_.rotate(turn->degrees);
                p_.scale(turn->scale, turn->scale);
                p_.translate(-dst.midX(), -dst.midY());
            }
            p_.drawImage(target, image);
        }
    }
    p_.restore();
    if (!s.statusHidden) drawStatus(s, L);
}

void PreviewPainter::drawStatus(const MGRawEditState& s, const MGRawLayout& L) {
    const std::string text = statusLineText(s);
    if (text.empty()) return;
    const float left = L.imageRect.left + 14, top = L.imageRect.bottom - 40;
    const MGRect box{left, top, left + measureLabelWidth(text, fonts_.status) + 20, top + 26};
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    fillRounded(p_, box, 5, argb(rawcolors::statusBox));
    drawPanelLabel(p_, text, fonts_.status, argb(rawcolors::text), false, left + 10,
                   box.bottom - 8);
    if (s.saving) {
        const float f = std::clamp(s.saveProgress, 0.0f, 1.0f);
        p_.fillRect(toQRect({left, box.bottom + 4, left + box.width() * f, box.bottom + 7}),
                    argb(rawcolors::accent));
    }
    p_.restore();
}

}  // namespace cameraraw

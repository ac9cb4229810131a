#include "raw-editor/ui/CropOverlayPainter.hpp"

#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

void MGRawDrawCropOverlay(QPainter& p, const MGRect& area, const MGRect& c, bool rotating,
                          bool rotationHeld) {
    if (c.width() < 2 || c.height() < 2) return;
    p.save();
    p.setClipRect(toQRect(area));
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor veil = argb(0x96000000);
    const MGRect bands[] = {{area.left, area.top, area.right, c.top},
                            {area.left, c.bottom, area.right, area.bottom},
                            {area.left, c.top, c.left, c.bottom},
                            {c.right, c.top, area.right, c.bottom}};
    for (const MGRect& band : bands)
        if (!band.empty()) p.fillRect(toQRect(band), veil);

    const bool fine = rotating || rotationHeld;
    const int divisions = fine ? 10 : 3;
    p.setPen(linePen(argb(fine ? 0x37FFFFFF : 0x5AFFFFFF), 1));
    for (int i = 1; i < divisions; ++i) {
        const float x = c.left + c.width() * static_cast<float>(i) / static_cast<float>(divisions);
        const float y = c.top + c.height() * static_cast<float>(i) / static_cast<float>(divisions);
        p.drawLine(QPointF(x, c.top), QPointF(x, c.bottom));
        p.drawLine(QPointF(c.left, y), QPointF(c.right, y));
    }
    p.setPen(linePen(argb(0xE6FFFFFF), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(c.left + 0.5, c.top + 0.5, c.width() - 1, c.height() - 1));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(rawcolors::accent));
    const float mx = c.midX(), my = c.midY();
    const float hx[8] = {c.left, mx, c.right, c.right, c.right, mx, c.left, c.left};
    const float hy[8] = {c.top, c.top, c.top, my, c.bottom, c.bottom, c.bottom, my};
    for (int i = 0; i < 8; ++i) p.drawRect(QRectF(hx[i] - 5, hy[i] - 5, 10, 10));
    p.restore();
}

}  // namespace cameraraw

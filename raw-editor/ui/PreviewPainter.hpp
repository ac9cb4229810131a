// Paints the picture area of the RAW editor: the background, the frame behind
// the picture, the developed frame at device resolution and the status line.
// Reads the state mirror, the layout and the renderer's last frame; changes
// nothing. Also turns a developed frame into the QImage it is drawn from
// (8-bit with dither, or half floats in deep colour). GUI thread.
#pragma once

#include <QImage>
#include <QPainter>

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawPreviewRenderer.hpp"
#include "raw-editor/ui/RawDrawing.hpp"

namespace cameraraw {

// RGBA8 (blue-noise dither) or RGBA16F; a null image for an empty frame.
QImage frameImage(const PreviewFrame& frame, bool deepColor);

class PreviewPainter {
public:
    PreviewPainter(QPainter& painter, const RawPanelFonts& fonts) : p_(painter), fonts_(fonts) {}

    // `image` is the last frame at device pixels, placed at its device origin.
    void paint(const MGRawEditState& state, const MGRawLayout& layout, const QImage& image,
               QPoint deviceOrigin);
    void drawStatus(const MGRawEditState& state, const MGRawLayout& layout);

private:
    QPainter& p_;
    const RawPanelFonts& fonts_;
};

}  // namespace cameraraw

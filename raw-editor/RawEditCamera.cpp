#include "raw-editor/RawEditCamera.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/log/FileLogger.hpp"
#include "raw-editor/RawEditState.hpp"

namespace cameraraw {

RawEditCamera::RawEditCamera(RawEditorModel& model, Hooks hooks, bool diagnostics)
    : m_(model),
      hooks_(std::move(hooks)),
      diagnostics_(diagnostics),
      move_(RawEditCameraMove::make(model, hooks_.needsRender)) {}

float RawEditCamera::clampZoom(double z) {
    if (!std::isfinite(z) || !(z > 0)) return 1;
    return std::clamp(static_cast<float>(z), minZoom, maxZoom);
}

float RawEditCamera::fitScale(const MGRawLayout& L) const {
    const HalfImageRef shown = shownPreviewImage(m_);
    if (!shown || shown->width < 1 || shown->height < 1 || L.imageRect.empty()) return 0;
    return 0.96f * std::min(L.imageRect.width() / static_cast<float>(shown->width),
                            L.imageRect.height() / static_cast<float>(shown->height));
}

void RawEditCamera::clampPan(const MGRawLayout& L) {
    const HalfImageRef shown = shownPreviewImage(m_);
    const float s = fitScale(L) * m_.zoom;
    if (!(s > 0)) return;
    auto clampAxis = [](float& pan, float extent, float area) {
        if (!std::isfinite(pan) || !(extent > 0)) {
            pan = 0;
            return;
        }
        const float limit = std::max(0.0f, (extent + area) / 2 - std::min(extent, area) / 4);
        pan = std::clamp(pan, -limit, limit);
    };
    clampAxis(m_.panX, s * static_cast<float>(shown->width), L.imageRect.width());
    clampAxis(m_.panY, s * static_cast<float>(shown->height), L.imageRect.height());
}

void RawEditCamera::fit() {
    m_.zoom = 1;
    m_.panX = m_.panY = 0;
    hooks_.needsRender();
}

void RawEditCamera::panBy(double dx, double dy) {
    if (dx == 0 && dy == 0) return;
    m_.panX += static_cast<float>(dx);
    m_.panY += static_cast<float>(dy);
    clampPan(hooks_.layout());
    hooks_.needsRender();
}

void RawEditCamera::setZoom(double zoom, float ax, float ay) {
    if (diagnostics_)
        quillmarsh::logLine(fmt::format("[ZOOM] setCameraZoom {:.3f} (was {:.3f})", zoom, m_.zoom));
    applyZoom(zoom, ax, ay);
}

void RawEditCamera::applyZoom(double zoom, float ax, float ay) {
    if (!shownPreviewImage(m_)) return;
    const float z0 = m_.zoom, z1 = clampZoom(zoom);
    if (!(z0 > 0)) return;
    if (std::fabs(static_cast<double>(z1) - z0) >= 1e-9) {
        const MGRawLayout L = hooks_.layout();
        const float cx = L.imageRect.midX(), cy = L.imageRect.midY();
        m_.panX = (z1 / z0) * (m_.panX + cx - ax) + ax - cx;
        m_.panY = (z1 / z0) * (m_.panY + cy - ay) + ay - cy;
        m_.zoom = z1;
        clampPan(L);
    }
    hooks_.needsRender();
}

void RawEditCamera::zoomBy(float factor, float ax, float ay) {
    if (diagnostics_)
        quillmarsh::logLine(fmt::format("[ZOOM] zoomBy {:.3f} (zoom {:.3f})", factor, m_.zoom));
    if (!shownPreviewImage(m_) || !std::isnormal(factor) || !(factor > 0) || !(m_.zoom > 0)) return;
    if (std::fabs(static_cast<double>(clampZoom(factor * m_.zoom)) - m_.zoom) < 1e-9) return;
    applyZoom(factor * m_.zoom, ax, ay);
}

void RawEditCamera::setZoomAndPan(float zoom, float panX, float panY) {
    if (!std::isfinite(zoom) || !std::isfinite(panX) || !std::isfinite(panY)) return;
    m_.zoom = std::clamp(zoom, minZoom, maxZoom);
    m_.panX = panX;
    m_.panY = panY;
    hooks_.needsRender();
}

void RawEditCamera::scrubTo(float zoom, float panX, float panY, const MGRawLayout& L) {
    m_.zoom = zoom;
    m_.panX = panX;
    m_.panY = panY;
    clampPan(L);
    hooks_.needsRender();
}

void RawEditCamera::animateTo(float zoom, float panX, float panY) {
    move_->start(zoom, panX, panY);
}

void RawEditCamera::animateApplying(const std::function<void()>& step) {
    const float z = m_.zoom, px = m_.panX, py = m_.panY;
    step();
    const float z1 = m_.zoom, px1 = m_.panX, py1 = m_.panY;
    m_.zoom = z;
    m_.panX = px;
    m_.panY = py;
    animateTo(z1, px1, py1);
}

}  // namespace cameraraw

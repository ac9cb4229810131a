#include "raw-editor/RawEditColorWheels.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

namespace {

float round3(float v) {
    return std::round(v * 1000) / 1000;
}

float lumaBarValue(const MGRect& track, float x) {
    const float t = std::clamp((x - track.left) / std::max(track.width(), 1.0f), 0.0f, 1.0f);
    return std::round((t * 2 - 1) * 2 * 100) / 100;
}

}  // namespace

RawEditColorWheels::RawEditColorWheels(RawEditorModel& model, Hooks hooks)
    : m_(model), hooks_(std::move(hooks)) {}

void RawEditColorWheels::beginPuckDrag(int wheel, float x, float y, float radius) {
    const auto w = static_cast<std::size_t>(wheel);
    puck_ = {true, false, {x, y}, wheel, radius, m_.wheels.x[w], m_.wheels.y[w]};
}

bool RawEditColorWheels::press(float x, float y, int clickCount, const MGRawLayout& L) {
    int onTrack = 0;
    const int slot = MGWheelSlotAt(L, &onTrack, x, y);
    if (slot < 0) return false;
    const auto w = static_cast<std::size_t>(MGWheelOfSlot(slot));
    const auto k = static_cast<std::size_t>(slot);
    if (clickCount >= 2) {
        cancel();
        hooks_.registerUndo();
        if (onTrack)
            m_.wheels.luma[w] = 0;
        else
            m_.wheels.x[w] = m_.wheels.y[w] = 0;
        hooks_.needsRender();
        hooks_.adjustmentsChanged();
    } else if (!onTrack) {
        beginPuckDrag(static_cast<int>(w), x, y,
                      std::max(L.wheelRects[k].width() * 0.5f * 0.8f, 1.0f));
    } else {
        hooks_.registerUndo();
        m_.wheelsEnabled = true;
        lumaDragging_ = true;
        lumaSlot_ = slot;
        m_.wheels.luma[w] = lumaBarValue(L.wheelLumaTracks[k], x);
        hooks_.edited();
    }
    return true;
}

void RawEditColorWheels::pressScope(float x, float y, int clickCount, const MGRect& rect) {
    if (clickCount >= 2) {
        hooks_.registerUndo();
        m_.wheels.x[3] = m_.wheels.y[3] = 0;
        hooks_.needsRender();
        hooks_.adjustmentsChanged();
    } else {
        beginPuckDrag(3, x, y, std::max(std::min(rect.width(), rect.height()) * 0.5f, 1.0f));
    }
}

void RawEditColorWheels::dragLuma(float x, const MGRawLayout& L) {
    const auto w = static_cast<std::size_t>(MGWheelOfSlot(lumaSlot_));
    const float v = lumaBarValue(L.wheelLumaTracks[static_cast<std::size_t>(lumaSlot_)], x);
    if (v == m_.wheels.luma[w]) return;
    m_.wheels.luma[w] = v;
    hooks_.edited();
}

void RawEditColorWheels::dragPuck(float x, float y) {
    if (!puck_.moved) {
        puck_.moved = true;
        hooks_.registerUndo();
    }
    const float r = std::max(puck_.radius, 1.0f);
    float px = puck_.x0 + (x - puck_.from[0]) / r;
    float py = puck_.y0 - (y - puck_.from[1]) / r;
    if (const float length = std::hypot(px, py); length > 1) {
        px /= length;
        py /= length;
    }
    m_.wheelsEnabled = true;
    const auto w = static_cast<std::size_t>(puck_.index);
    m_.wheels.x[w] = round3(px);
    m_.wheels.y[w] = round3(py);
    hooks_.edited();
}

void RawEditColorWheels::release() {
    if (lumaDragging_) {
        lumaDragging_ = false;
        hooks_.scopeUpdate();
        hooks_.adjustmentsChanged();
        return;
    }
    if (!puck_.active) return;
    const bool moved = puck_.moved;
    puck_.active = puck_.moved = false;
    if (!moved) return;
    hooks_.scopeUpdate();
    hooks_.adjustmentsChanged();
}

}  // namespace cameraraw

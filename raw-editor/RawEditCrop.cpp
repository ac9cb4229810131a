#include "raw-editor/RawEditCrop.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

namespace {

constexpr float minSide = 0.05f;
constexpr float handleReach = 12;

MGCropBox clamped(MGCropBox c) {
    c.l = std::clamp(c.l, 0.0f, 1.0f);
    c.t = std::clamp(c.t, 0.0f, 1.0f);
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    return c;
}

MGCropBox centred(float cx, float cy, float w, float h) {
    return clamped({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
}

MGCropBox fixedAspectDrag(int handle, const MGCropBox& s, float nx, float ny, float A) {
    MGCropBox c = s;
    if (handle % 2 == 0) {
        const bool leftMoves = handle == 0 || handle == 6, topMoves = handle == 0 || handle == 2;
        const float ax = leftMoves ? s.r : s.l, ay = topMoves ? s.b : s.t;
        const float w = std::fabs(nx - ax), h = std::fabs(ny - ay);
        const float rx = leftMoves ? s.r : 1 - s.l, ry = topMoves ? s.b : 1 - s.t;
        const bool wide = w / A >= h;
        float u = wide ? w : h * A;
        float v = u > rx ? rx / A : (wide ? w / A : h);
        u = v > ry ? ry * A : (u > rx ? rx : u);
        u = std::max(u, minSide);
        v = std::max(std::min(v, ry), minSide);
        const float width = u / A > v ? u : v * A;
        const float height = u / A > v ? u / A : v;
        c.l = leftMoves ? ax - width : ax;
        c.r = leftMoves ? ax : ax + width;
        c.t = topMoves ? ay - height : ay;
        c.b = topMoves ? ay : ay + height;
    } else if (handle == 1 || handle == 5) {
        const bool top = handle == 1;
        const float fixed = top ? s.b : s.t;
        const float h = std::max(std::fabs(ny - fixed), minSide);
        const float cx = (s.l + s.r) / 2, span = 2 * std::min(cx, 1 - cx);
        const bool beyond = h * A > span;
        float height = beyond ? span / A : h;
        const float room = top ? s.b : 1 - s.t;
        const bool overRoom = height > room;
        height = std::min(height, room);
        const float width = overRoom ? room * A : (beyond ? span : h * A);
        c.l = cx - width / 2;
        c.r = cx + width / 2;
        c.t = top ? fixed - height : fixed;
        c.b = top ? fixed : fixed + height;
    } else {
        const bool left = handle == 7;
        const float fixed = left ? s.r : s.l;
        const float w = std::max(std::fabs(nx - fixed), minSide);
        const float cy = (s.t + s.b) / 2, span = 2 * std::min(cy, 1 - cy);
        const bool beyond = w / A > span;
        float width = beyond ? span * A : w;
        const float room = left ? s.r : 1 - s.l;
        const float height = width > room ? room / A : (beyond ? span : w / A);
        width = std::min(width, room);
        c.t = cy - height / 2;
        c.b = cy + height / 2;
        c.l = left ? fixed - width : fixed;
        c.r = left ? fixed : fixed + width;
    }
    return clamped(c);
}

}  // namespace

int cropHandleAtPoint(float x, float y, const MGRect& r) {
    const float mx = r.midX(), my = r.midY();
    const float hx[8] = {r.left, mx, r.right, r.right, r.right, mx, r.left, r.left};
    const float hy[8] = {r.top, r.top, r.top, my, r.bottom, r.bottom, r.bottom, my};
    for (int i = 0; i < 8; ++i)
        if (std::fabs(x - hx[i]) <= handleReach && std::fabs(y - hy[i]) <= handleReach) return i;
    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    return inside ? 8 : 9;
}

bool MGCropIsFullFrame(const MGCropBox& c) {
    return c.l <= 5e-4f && c.t <= 5e-4f && c.r >= 0.9995f && c.b >= 0.9995f;
}

MGCropBox MGCropDragged(int handle, const MGCropBox& s, float nx, float ny, float dx, float dy,
                        float aspect, float imageW, float imageH) {
    if (handle < 0 || handle > 8) return s;
    if (handle == 8) {
        const float w = s.r - s.l, h = s.b - s.t;
        const float l = std::min(std::max(s.l + dx, 0.0f), 1 - w);
        const float t = std::min(std::max(s.t + dy, 0.0f), 1 - h);
        return {l, t, l + w, t + h};
    }
    if (aspect > 0 && imageW > 0 && imageH > 0)
        return fixedAspectDrag(handle, s, nx, ny, aspect * imageH / imageW);
    MGCropBox c = s;
    if (handle == 0 || handle == 6 || handle == 7) c.l = nx;
    if (handle == 2 || handle == 3 || handle == 4) c.r = nx;
    if (handle == 0 || handle == 1 || handle == 2) c.t = ny;
    if (handle == 4 || handle == 5 || handle == 6) c.b = ny;
    c.l = std::max(std::min(c.r - minSide, c.l), 0.0f);
    c.t = std::max(std::min(c.b - minSide, c.t), 0.0f);
    c.r = std::min(std::max(c.r, c.l + minSide), 1.0f);
    c.b = std::min(std::max(c.b, c.t + minSide), 1.0f);
    return c;
}

float MGCropPresetFixedAspect(int preset) {
    constexpr float aspects[] = {1, 1.25f, 1.4f, 1.5f, 4.0f / 3, 16.0f / 9};
    return preset >= 3 && preset <= 8 ? aspects[preset - 3] : 0;
}

MGCropBox MGCropFitAspect(const MGCropBox& c, float aspect, float W, float H) {
    if (!(aspect > 0) || !(W >= 1) || !(H >= 1)) return c;
    float w = (c.r - c.l) * W, h = (c.b - c.t) * H;
    if (!(w > 0) || !(h > 0)) return c;
    if (aspect < w / h)
        w = aspect * h;
    else
        h = w / aspect;
    return centred((c.l + c.r) / 2, (c.t + c.b) / 2, w / W, h / H);
}

MGCropPresetResult MGCropApplyPreset(int preset, const MGCropBox& crop, float cameraAspect, float W,
                                     float H) {
    MGCropPresetResult out{0, crop};
    float a = 0;
    if (preset == 0) {
        out.crop = {};
        a = cameraAspect > 0 ? cameraAspect : W / H;
        if (a > 1 && H > W) a = 1 / a;
    } else if (preset == 1) {
        a = W / H;
    } else {
        a = MGCropPresetFixedAspect(preset);
        if (a > 0 && (crop.b - crop.t) * H > (crop.r - crop.l) * W) a = 1 / a;
    }
    out.aspect = a;
    out.crop = MGCropFitAspect(out.crop, a, W, H);
    return out;
}

std::optional<MGCropSwapResult> MGCropSwapped(const MGCropBox& c, float aspect, float W, float H) {
    const float pw = (c.r - c.l) * W, ph = (c.b - c.t) * H;
    if (!(W > 0) || !(H > 0) || pw < 1 || ph < 1) return std::nullopt;
    const float newAspect = aspect > 0 ? 1 / aspect : 0;
    const float cx = (c.l + c.r) / 2, cy = (c.t + c.b) / 2;
    float m = ph / W, o = pw / H;
    const float v = std::min({1.0f, 2 * std::min(cx, 1 - cx) / m, 2 * std::min(cy, 1 - cy) / o});
    m *= v;
    o *= v;
    const MGCropBox box = centred(cx, cy, m, o);
    const MGCropBox fitted = MGCropFitAspect(box, newAspect > 0 ? newAspect : ph / pw, W, H);
    if (fitted.r - fitted.l < minSide || fitted.b - fitted.t < minSide)
        return MGCropSwapResult{newAspect, std::nullopt};
    return MGCropSwapResult{newAspect, fitted};
}

double MGStraightenCorrection(double x1, double y1, double x2, double y2) {
    double a = std::atan2(y2 - y1, x2 - x1) * 180.0 / M_PI;
    while (a <= -90) a += 180;
    while (a > 90) a -= 180;
    if (std::fabs(a) <= 45) return -a;
    return a > 0 ? 90 - a : -90 - a;
}

std::optional<MGRotationPreview> MGCropRotationPreview(bool rotating, bool held, float deltaDeg,
                                                       float startDeg, float width, float height) {
    if ((!rotating && !held) || std::fabs(deltaDeg) < 0.01f || width <= 1 || height <= 1)
        return std::nullopt;
    const double W = width, H = height;
    const auto cover = [W, H](double degrees) {
        const double a = std::fabs(degrees) * M_PI / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        return std::max((H * c + W * s) / H, (H * s + W * c) / W);
    };
    const double scale = std::max(cover(deltaDeg + startDeg) / cover(startDeg), cover(deltaDeg));
    return MGRotationPreview{deltaDeg, static_cast<float>(scale)};
}

}  // namespace cameraraw

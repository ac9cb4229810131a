// The Color Grading and HSL Curves sections' bodies: three wheel discs with
// their luminance tracks and six inline curve fields.
#include <QConicalGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <memory>

#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/DevelopTextures.hpp"
#include "platform/qt/Blur.hpp"
#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/ui/PanelPainter.hpp"

namespace cameraraw {

namespace {

using namespace rawcolors;

constexpr int panelWheels[3] = {0, 2, 3};
constexpr const char* modeNames[6] = {"Hue vs Hue", "Hue vs Sat", "Hue vs Lum",
                                      "Lum vs Sat", "Sat vs Sat", "Sat vs Lum"};

bool overlaps(const MGRect& r, const MGRect& viewport, float above, float below = 0) {
    return !r.empty() && r.top - above < viewport.bottom && r.bottom + below > viewport.top;
}

QColor hsl(double h, double s, double l) {
    const double c = s * (1 - std::fabs(2 * l - 1));
    const double hp = h * 6, x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const double m = l - c / 2;
    auto ch = [&](double v) {
        return static_cast<int>(std::lround(std::clamp(v + m, 0.0, 1.0) * 255));
    };
    return QColor(ch(r), ch(g), ch(b));
}

// The background of a mode's field, made once per process.
const QImage& modeImage(int mode) {
    static std::array<std::unique_ptr<QImage>, 6> images;
    auto& image = images[static_cast<std::size_t>(mode)];
    if (!image) {
        image = std::make_unique<QImage>(256, 64, QImage::Format_RGBA8888);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 256; ++c) {
                const double u = c / 255.0, t = r / 63.0;
                const double rowL = 0.62 - 0.44 * t, rowS = 0.7 * (1 - t);
                const double S[6] = {0.7, rowS, 0.7, rowS, 0.75 * u * (1 - t), 0.75 * u};
                const double L[6] = {0.4, 0.4, rowL, 0.12 + 0.7 * u, 0.4, rowL};
                image->setPixelColor(c, r, hsl(u, S[mode], L[mode]));
            }
    }
    return *image;
}

void drawWheel(QPainter& p, const MGRawEditState& s, const MGRawLayout& L,
               const RawPanelFonts& fonts, std::size_t k) {
    const MGRect& disc = L.wheelRects[k];
    const MGRect& track = L.wheelLumaTracks[k];
    const float below = track.empty() ? 0 : track.bottom - disc.bottom;
    if (!overlaps(disc, L.scrollRect, 18, below)) return;
    const auto w = static_cast<std::size_t>(panelWheels[k]);
    const QPointF c(disc.midX(), disc.midY());
    const double r = disc.width() / 2;
    const int a = s.wheelsEnabled ? 255 : 110;
    const bool shadows = k == 0;

    const std::string label(MGPanelWheelName(panelWheels[k]));
    const float labelWidth = measureLabelWidth(label, fonts.label);
    drawPanelLabel(p, label, fonts.label, argb(s.wheelsEnabled ? text : dimText), false,
                   disc.midX() - labelWidth / 2, disc.top - 7);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // Colour i lies 30 i degrees clockwise from three o'clock; Qt's conical
    // gradient runs counter-clockwise from there.
    QConicalGradient ring(c, 0);
    for (int i = 0; i <= 12; ++i) {
        QColor col = QColor::fromHsvF(std::fmod(270 - 30 * i + 360, 360) / 360.0, 0.85, 0.95);
        col.setAlpha(a);
        ring.setColorAt(1 - i / 12.0, col);
    }
    p.setBrush(ring);
    p.drawEllipse(c, r, r);
    const int g = shadows ? 0x57 : 0xF5;
    QRadialGradient wash(c, r);
    wash.setColorAt(0, QColor(g, g, g, a));
    wash.setColorAt(1, QColor(g, g, g, 0));
    p.setBrush(wash);
    p.drawEllipse(c, r, r);
    p.setBrush(shadows ? QColor(0, 0, 0, s.wheelsEnabled ? 0x24 : 0x0F)
                       : QColor(255, 255, 255, s.wheelsEnabled ? 0x29 : 0x11));
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(argb(0x80BFBFBF), 1));
    p.drawEllipse(c, r, r);
    p.setPen(linePen(argb(0x73B3B3B3), 1));
    for (int i = 0; i < 12; ++i) {
        const double t = i * 30 * M_PI / 180;
        p.drawLine(c + QPointF(std::cos(t), std::sin(t)) * (r + 1.5),
                   c + QPointF(std::cos(t), std::sin(t)) * (r + 4.5));
    }
    const QFont& small = fonts.hueLetters;
    const char* letters[6] = {"R", "Mg", "B", "C", "Gr", "Yl"};
    for (int i = 0; i < 6; ++i) {
        const double t = (-90 + 60 * i) * M_PI / 180;
        const QPointF at = c + QPointF(std::cos(t), std::sin(t)) * (r - 8);
        const float lw = measureLabelWidth(letters[i], small);
        drawPanelLabel(p, letters[i], small, argb(0xFF474747), false,
                       static_cast<float>(at.x()) - lw / 2, static_cast<float>(at.y()) + 2.5f);
    }
    const QPointF puck = c + QPointF(s.wheels.x[w], -s.wheels.y[w]) * r * 0.8;
    platform::qt::paintBlurred(p, QRectF(puck - QPointF(6, 6), QSizeF(12, 12)), 1.2,
                               [&](QPainter& shadow) {
                                   shadow.setPen(Qt::NoPen);
                                   shadow.setBrush(argb(0x46000000));
                                   shadow.drawEllipse(puck, 6, 6);
                               });
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0x1E000000));
    p.drawEllipse(puck, 5.5, 5.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(argb(s.wheelsEnabled ? 0xE6FFFFFF : 0x8CFFFFFF), 1.4));
    p.drawEllipse(puck, 5.5, 5.5);

    if (!track.empty()) {
        MGRawDrawGradientTrack(p, track, QColor(0x14, 0x14, 0x14, a), QColor(0xAA, 0xAA, 0xAA, a));
        p.fillRect(
            toQRect({track.midX() - 0.5f, track.top - 3, track.midX() + 0.5f, track.bottom + 3}),
            argb(0xFF5A5A5A));
        const float luma = s.wheels.luma[w];
        const QPointF thumb(track.left + (std::clamp(luma, -2.0f, 2.0f) / 4 + 0.5f) * track.width(),
                            track.midY());
        p.setPen(Qt::NoPen);
        p.setBrush(argb(0xA0000000));
        p.drawEllipse(thumb, 7, 7);
        p.setBrush(argb(std::fabs(luma) > 1e-4f ? accent : 0xFFE8E8E8));
        p.drawEllipse(thumb, 6, 6);
    }
    p.restore();
}

void drawField(QPainter& p, const MGRawEditState& s, const MGRawLayout& L,
               const RawPanelFonts& fonts, int mode,
               const std::vector<std::pair<float, float>>& curve) {
    const MGRect& f = L.hslFields[static_cast<std::size_t>(mode)];
    if (!overlaps(f, L.scrollRect, 15)) return;
    const bool edited = std::ranges::any_of(
        curve, [](const auto& pt) { return std::fabs(pt.second - 0.5f) > 5e-4f; });
    QColor labelColor = argb(edited ? accent : dimText);
    if (edited && !s.hslEnabled) labelColor.setAlpha(0x96);
    drawPanelLabel(p, modeNames[mode], fonts.caption, labelColor, false, f.left + 1, f.top - 4);

    const double w = f.width(), h = f.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRect(toQRect(f));
    p.setClipPath(clip, Qt::IntersectClip);
    p.translate(f.left, f.top);
    p.fillRect(QRectF(0, 0, w, h), argb(0xFF181818));
    p.setOpacity(s.hslEnabled ? 0.5 : 0.25);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, w, h), modeImage(mode));
    p.setOpacity(1);
    p.setPen(linePen(argb(0x2A000000), 1));
    for (double y : {h / 4, h / 2, 3 * h / 4}) p.drawLine(QPointF(0, y), QPointF(w, y));
    p.setPen(linePen(argb(0x32FFFFFF), 1));
    for (int i = 1; i <= 7; ++i) p.drawLine(QPointF(w * i / 8, 0), QPointF(w * i / 8, h));
    p.setPen(linePen(argb(0x46FFFFFF), 1));
    p.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));

    std::vector<double> xs, ys;
    for (const auto& [x, y] : curve) {
        xs.push_back(x);
        ys.push_back(y);
    }
    std::array<float, 1024> samples{};
    MGSampleHSLCurve(xs.data(), ys.data(), static_cast<int>(xs.size()), mode <= 2, samples.data());
    QPainterPath path;
    for (int i = 0; i <= 1020; i += 4) {
        const QPointF pt(w * i / 1023,
                         h * (1 - std::clamp(samples[static_cast<std::size_t>(i)], 0.0f, 1.0f)));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.lineTo(w, h * (1 - std::clamp(samples[1023], 0.0f, 1.0f)));
    p.setPen(linePen(argb(s.hslEnabled ? 0xF5FFFFFF : 0x8CFFFFFF), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const QPointF pt(w * curve[i].first, h * (1 - curve[i].second));
        const bool active = mode == s.hslActiveMode && static_cast<int>(i) == s.hslActiveIndex;
        p.setPen(linePen(argb(s.hslEnabled ? 0xF0FFFFFF : 0x96FFFFFF), 1.3));
        p.setBrush(argb(active ? 0xFFFFFFFF : 0xFF28282B));
        p.drawEllipse(pt, 3.4, 3.4);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(argb(0x32FFFFFF), 1));
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    p.restore();
}

}  // namespace

void MGRawDrawGradingAndHSL(QPainter& p, const MGRawEditState& s, const MGRawLayout& L,
                            const RawPanelFonts& fonts) {
    for (std::size_t k = 0; k < 3; ++k)
        if (!L.wheelRects[k].empty()) drawWheel(p, s, L, fonts, k);
    const auto curves = MGSplitHSLCurves(s.hslPoints);
    for (int m = 0; m < 6; ++m) drawField(p, s, L, fonts, m, curves[static_cast<std::size_t>(m)]);
}

}  // namespace cameraraw

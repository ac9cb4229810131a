/*
 * Paints one colour wheel and turns its mouse and key input into calls on the face model.
 * discLayer() keeps the unchanging parts as one image per wheel, and paintFace() draws the scope
 * picture, right bar, tonal band, markers and puck over it from the view model's current values.
 * Three child surfaces, over the puck's area and the two bars, pass their gestures to model_. A
 * change in vm_ comes back through observation_, which updates the surfaces and asks for a
 * repaint.
 */
#include "app/palettes/ui/PNWEColorWheelFace.hpp"

#include <QConicalGradient>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/palettes/ui/PNWEPaletteDragSurface.hpp"
#include "platform/qt/Blur.hpp"

namespace quillmarsh {

namespace {

using wheelface::centre;
using wheelface::discRadius;
using Bar = PNWEColorWheelFaceModel::Bar;

QColor grey(double v, double alpha = 1) {
    return QColor::fromRgbF(v, v, v, alpha);
}

struct WheelLook {
    double centreGrey;
    QColor veil;
    QColor barTop;
    QColor barBottom;
};

// By wheel: Dark, Mid, Light, Global.
const WheelLook& look(int index) {
    static const WheelLook looks[4] = {
        {0.34, QColor::fromRgbF(0, 0, 0, 0.14), grey(0.3), grey(0)},
        {0.52, QColor::fromRgbF(0, 0, 0, 0.05), grey(0.62), grey(0.22)},
        {0.96, QColor::fromRgbF(1, 1, 1, 0.16), grey(1), grey(0.5)},
        {0.6, Qt::transparent, grey(1), grey(0)},
    };
    // Out-of-range indices take the nearest look: 7 gives Global's, -1 gives Dark's.
    return looks[std::clamp(index, 0, 3)];
}

// The bar spans y 8 to 132, as do the gradients that fill it, and its middle is at x + 5: 7 gives
// 12 and 143 gives 148, where the markers are centred.
QPainterPath barShape(double x) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, 8, 10, 124), 3, 3);
    return path;
}

// Angles are in degrees with y growing downwards, so -90 is the top and larger angles go
// clockwise. The text is centred 8 points inside the rim.
void paintLabel(QPainter& q, const char* text, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const QPointF at(centre.x + (discRadius - 8) * std::cos(a),
                     centre.y + (discRadius - 8) * std::sin(a));
    q.drawText(QRectF(at.x() - 10, at.y() - 6, 20, 12), Qt::AlignCenter, QString::fromUtf8(text));
}

// The hue letters inside the disc's rim.
void paintHueLetters(QPainter& q) {
    QFont font = q.font();
    font.setPointSizeF(7);
    font.setWeight(QFont::DemiBold);
    q.setFont(font);
    q.setPen(grey(0.28));
    // The angles must match the ring in paintDiscLayer(): yellow, hue 1/6, lies 60°
    // counter-clockwise from the top, and -90 - 60 = -150 is the same direction as 210.
    paintLabel(q, "R", -90);
    paintLabel(q, "Mg", -30);
    paintLabel(q, "B", 30);
    paintLabel(q, "C", 90);
    paintLabel(q, "Gr", 150);
    paintLabel(q, "Yl", 210);
}

QImage paintDiscLayer(int index, double ratio) {
    QImage image(static_cast<int>(std::ceil(wheelface::width * ratio)),
                 static_cast<int>(std::ceil(wheelface::height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that all drawing below is in points: 160 × 140 points at
    // ratio 1.25 fill 200 × 175 pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter q(&image);
    q.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(centre.x, centre.y);
    const WheelLook& l = look(index);
    // The disc: hue ring (red at the top, clockwise through magenta and blue),
    // the wheel's centre colour fading out, its veil.
    QConicalGradient ring(c, 90);
    // Qt runs a conical gradient counter-clockwise from its start angle. fmod turns the last
    // stop's 1.0 back to hue 0, so both ends are the same red and no seam shows.
    for (int k = 0; k <= 12; ++k)
        ring.setColorAt(k / 12.0, QColor::fromHsvF(std::fmod(k / 12.0, 1.0), 0.85, 0.95));
    q.setPen(Qt::NoPen);
    q.setBrush(ring);
    q.drawEllipse(c, discRadius, discRadius);
    QRadialGradient fade(c, discRadius);
    fade.setColorAt(0, grey(l.centreGrey));
    fade.setColorAt(1, grey(l.centreGrey, 0));
    q.setBrush(fade);
    q.drawEllipse(c, discRadius, discRadius);
    q.setBrush(l.veil);
    q.drawEllipse(c, discRadius, discRadius);

    q.setBrush(Qt::NoBrush);
    q.setPen(QPen(grey(0.75, 0.5), 1));
    q.drawEllipse(c, discRadius, discRadius);
    q.setPen(QPen(grey(0.7, 0.45), 1));
    for (int k = 0; k < 12; ++k) {
        const double a = k * 30 * std::numbers::pi / 180;
        const QPointF d(std::cos(a), std::sin(a));
        q.drawLine(c + d * (discRadius + 1.5), c + d * (discRadius + 4.5));
    }
    paintHueLetters(q);
    // The left bar's own gradient never changes either.
    QLinearGradient left(QPointF(12, 8), QPointF(12, 132));
    left.setColorAt(0, l.barTop);
    left.setColorAt(1, l.barBottom);
    q.fillPath(barShape(7), left);
    q.strokePath(barShape(7), QPen(QColor::fromRgbF(1, 1, 1, 0.18), 1));
    return image;
}

// The Global wheel's scope picture in place of the hue ring: on a dark disc,
// filling it at the picture's own aspect ratio, under the disc's outline and
// letters.
void paintScopeDisc(QPainter& p, const platform::Texture& scope) {
    const QPointF c(centre.x, centre.y);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(grey(0.075));
    p.drawEllipse(c, discRadius, discRadius);
    QPainterPath disc;
    disc.addEllipse(c, discRadius, discRadius);
    p.setClipPath(disc, Qt::IntersectClip);
    const QImage image(scope.rgba().data(), scope.width(), scope.height(), scope.width() * 4,
                       QImage::Format_RGBA8888);
    const double side = 2 * discRadius;
    // The larger scale makes the picture cover the disc, and the clip removes the overhang. A 200
    // × 100 picture is drawn 2 × side wide and side high; the smaller scale would leave empty
    // bands.
    const double scale = std::max(side / scope.width(), side / scope.height());
    const QSizeF size(scope.width() * scale, scope.height() * scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(c - QPointF(size.width() / 2, size.height() / 2), size), image);
    // The outline's pen is centred on the rim, so the clip would cut away its outer half.
    // restore() brings back the caller's clip state.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(0.75, 0.5), 1));
    p.drawEllipse(c, discRadius, discRadius);
    paintHueLetters(p);
    p.restore();
}

// One image per wheel, shared by all faces in the process and painted again when the ratio differs
// from the stored one. The cache has no lock, so calls must stay on one thread.
const QImage& discLayer(int index, double ratio) {
    struct Cached {
        double ratio = 0;
        QImage image;
    };
    static std::array<Cached, 4> cache;
    Cached& entry = cache[static_cast<std::size_t>(std::clamp(index, 0, 3))];
    if (entry.ratio != ratio || entry.image.isNull()) entry = {ratio, paintDiscLayer(index, ratio)};
    return entry.image;
}

}  // namespace

PNWEColorWheelFace::PNWEColorWheelFace(PNWEColorWheelsVM& vm, int index, QWidget* parent)
    : QWidget(parent),
      vm_(vm),
      model_(vm, index),
      puckSurface_(new PNWEPaletteDragSurface(this)),
      leftSurface_(new PNWEPaletteDragSurface(this)),
      rightSurface_(new PNWEPaletteDragSurface(this)) {
    setFixedSize(static_cast<int>(wheelface::width), static_cast<int>(wheelface::height));
    setFocusPolicy(Qt::ClickFocus);
    const double puckSide = 2 * discRadius - 8;
    puckSurface_->setGeometry(static_cast<int>(centre.x - puckSide / 2),
                              static_cast<int>(centre.y - puckSide / 2), static_cast<int>(puckSide),
                              static_cast<int>(puckSide));
    // The strips are 24 points wide around bars of 10, which makes them easier to grab: 0 to 24
    // around 7 to 17, and 136 to 160 around 143 to 153.
    leftSurface_->setGeometry(0, 0, 24, 140);
    rightSurface_->setGeometry(136, 0, 24, 140);
    leftSurface_->setToolTip(
        index == 3 ? QString::fromUtf8("Master (luma) for this wheel — drag up/down; double-click "
                                       "resets")
                   : QString::fromUtf8("Tonal range this wheel works on — drag up/down "
                                       "widens/narrows; double-click resets"));
    rightSurface_->setToolTip(
        QString::fromUtf8("Saturation for this wheel — drag up/down; double-click resets"));

    puckSurface_->setHandlers({[this](PalettePoint p) {
                                   model_.click();
                                   model_.puckDown(p);
                               },
                               [this](PalettePoint p) { model_.puckDragged(p); },
                               [this](PalettePoint) { model_.puckUp(); },
                               [this](PalettePoint) { model_.puckDoubleClick(); }, nullptr});
    // bar is copied into the handlers, so each surface keeps its own after the loop ends.
    for (auto [surface, bar] : {std::pair{leftSurface_, Bar::left}, {rightSurface_, Bar::right}}) {
        surface->setHandlers({[this, bar](PalettePoint p) {
                                  model_.click();
                                  model_.barDown(bar, p);
                              },
                              [this, bar](PalettePoint p) { model_.barDragged(bar, p); },
                              [this](PalettePoint) { model_.barUp(); },
                              [this, bar](PalettePoint) { model_.barDoubleClick(bar); }, nullptr});
    }
    observation_ = vm_.observe([this] {
        syncEnabled();
        update();
    });
    syncEnabled();
}

// The right bar needs chroma as well; paintFace() greys it on the same condition. isEnabled() also
// reflects disabled ancestors, so the surfaces follow the whole palette.
void PNWEColorWheelFace::syncEnabled() {
    const bool enabled = isEnabled();
    puckSurface_->setGesturesEnabled(enabled);
    leftSurface_->setGesturesEnabled(enabled);
    rightSurface_->setGesturesEnabled(enabled && vm_.chromaEnabled());
}

void PNWEColorWheelFace::changeEvent(QEvent* event) {
    // Qt also sends this event when an ancestor's enabled state changes.
    if (event->type() == QEvent::EnabledChange) syncEnabled();
    QWidget::changeEvent(event);
}

void PNWEColorWheelFace::mousePressEvent(QMouseEvent* event) {
    model_.click();
    // The base class ignores the press, so Qt hands it on to the parent widget, which can react to
    // it as well.
    QWidget::mousePressEvent(event);
}

void PNWEColorWheelFace::keyPressEvent(QKeyEvent* event) {
    using Arrow = PNWEColorWheelFaceModel::Arrow;
    std::optional<Arrow> arrow;
    switch (event->key()) {
        case Qt::Key_Left:
            arrow = Arrow::left;
            break;
        case Qt::Key_Right:
            arrow = Arrow::right;
            break;
        case Qt::Key_Up:
            arrow = Arrow::up;
            break;
        case Qt::Key_Down:
            arrow = Arrow::down;
            break;
        default:
            break;
    }
    // Other keys go to the base class, which leaves them to the parent; arrows are accepted and
    // stop here.
    if (!arrow) {
        QWidget::keyPressEvent(event);
        return;
    }
    model_.nudgePuck(*arrow, event->modifiers().testFlag(Qt::ShiftModifier), isEnabled());
    event->accept();
}

void PNWEColorWheelFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFace(p, vm_, model_.index());
}

// Needs only the view model and an index, so it can paint without a face widget. The order counts:
// cached layer, scope disc, right bar, left band, markers, then the puck on top.
void PNWEColorWheelFace::paintFace(QPainter& p, const PNWEColorWheelsVM& vm, int index) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto& wheel = vm.wheels()[static_cast<std::size_t>(std::clamp(index, 0, 3))];

    // The disc, its outline, ticks, letters and the left bar never change:
    // drawn once per wheel and pixel ratio.
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawImage(QRectF(0, 0, wheelface::width, wheelface::height), discLayer(index, ratio));
    // The scope disc is opaque and hides the ring with its letters, which is why it draws those
    // again. The ticks outside the rim stay visible.
    if (index == 3 && vm.wheelScope()) paintScopeDisc(p, *vm.wheelScope());

    // Right bar, in the hue under the puck while chroma is enabled.
    const bool chroma = vm.chromaEnabled();
    const double hue = wheelface::puckHue(wheel.x, wheel.y);
    QLinearGradient right(QPointF(148, 8), QPointF(148, 132));
    right.setColorAt(0, chroma ? QColor::fromHsvF(hue, 0.85, 0.62) : grey(0.3));
    right.setColorAt(1, chroma ? QColor::fromHsvF(hue, 0.1, 0.08) : grey(0.06));
    p.fillPath(barShape(143), right);
    p.strokePath(barShape(143), QPen(QColor::fromRgbF(1, 1, 1, 0.18), 1));

    if (const auto band = wheelface::tonalBand(index, vm)) {
        // The band's second value gives its top edge and the first its bottom, as y grows
        // downwards. max() turns a reversed pair into height 0.
        const double top = wheelface::barY(band->second);
        const double bottom = wheelface::barY(band->first);
        QPainterPath path;
        path.addRoundedRect(QRectF(7, top, 10, std::max(bottom - top, 0.0)), 3, 3);
        p.fillPath(path, QColor::fromRgbF(1, 0.7, 0, 0.5));
    }

    p.setBrush(grey(0.08));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5), 1));
    p.drawEllipse(QPointF(12, wheelface::barY(wheelface::tonalMarker(index, vm))), 5, 5);
    p.setBrush(chroma ? QColor::fromRgbF(0.95, 0.35, 0.28) : grey(0.4));
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.55), 1));
    // sat is divided by 4 to fit the bar: sat 1 sits where barY() puts 0.25, and sat 4 where it
    // puts 1.
    p.drawEllipse(QPointF(148, wheelface::barY(wheel.sat / 4)), 4.5, 4.5);

    // The puck.
    const PalettePoint puck = wheelface::puckCentre(wheel);
    // Hides wheelface::centre for the rest of the function: from here centre is the puck's.
    const QPointF centre(puck.x, puck.y);
    // The 13-point box has to hold the whole ring: radius 5.5 plus half the 1.4 pen reaches 6.2,
    // inside 6.5.
    platform::qt::paintWithShadow(p, QRectF(centre - QPointF(6.5, 6.5), QSizeF(13, 13)),
                                  QColor::fromRgbF(0, 0, 0, 0.5), 1.2, [&](QPainter& q) {
                                      q.setBrush(QColor::fromRgbF(0, 0, 0, 0.12));
                                      q.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.4));
                                      q.drawEllipse(centre, 5.5, 5.5);
                                  });
}

}  // namespace quillmarsh

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/ui/PNWEColorWheelFace.hpp"
#include "app/palettes/ui/PNWEHSLCurvesPaletteView.hpp"
#include "app/palettes/ui/PNWEHSLCurvesRenderer.hpp"
#include "app/palettes/ui/PNWEPaletteDragSurface.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

QImage faceImage(const PNWEColorWheelsVM& vm, int index) {
    QImage image(160, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    PNWEColorWheelFace::paintFace(p, vm, index);
    return image;
}

TEST(PNWEColorWheelFaceDrawing, HueRingPuckAndSaturationBar) {
    platform::qt::ensureTestApplication();
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    QImage face = faceImage(*vm, 0);
    // Red at the top of the ring, violet at the right, green low left (away
    // from the letters).
    const QColor top = face.pixelColor(80, 15);
    EXPECT_GT(top.red(), top.green() + 60);
    EXPECT_GT(top.red(), top.blue() + 60);
    const QColor right = face.pixelColor(132, 70);
    EXPECT_GT(right.blue(), right.green() + 60);
    const QColor lowerLeft = face.pixelColor(43, 107);
    EXPECT_GT(lowerLeft.green(), lowerLeft.red() + 40);
    // No editor: the saturation bar is grey.
    const QColor bar = face.pixelColor(148, 20);
    EXPECT_NEAR(bar.red(), bar.green(), 2);
    EXPECT_NEAR(bar.red(), bar.blue(), 2);

    // With an editor the bar takes the hue under the puck; the puck moves.
    vm->bind(
        nullptr, [](std::vector<float>) {}, nullptr);
    vm->setWheel(0, {0, 1, 0, 0, 1});
    face = faceImage(*vm, 0);
    const QColor hueBar = face.pixelColor(148, 20);
    EXPECT_GT(hueBar.red(), hueBar.green() + 60);
    const QColor puckRim = face.pixelColor(80 + 5, 70 - 44);
    EXPECT_GT(puckRim.lightness(), 180);
    // The Dark band is lit from y 102 down to the bottom of its bar.
    const QColor band = face.pixelColor(12, 120);
    EXPECT_GT(band.red(), band.blue() + 60);
    const QColor aboveBand = face.pixelColor(12, 60);
    EXPECT_LT(aboveBand.red(), 90);
}

TEST(PNWEColorWheelFaceDrawing, TheGlobalWheelShowsTheScopeInItsDisc) {
    platform::qt::ensureTestApplication();
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    // A wide picture, green on the left half and blue on the right: filling
    // the disc at its own aspect ratio cuts its sides, not its height.
    std::vector<std::uint8_t> rgba;
    const std::uint8_t green[] = {0, 200, 0, 255}, blue[] = {0, 0, 200, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* pixel = x < 2 ? green : blue;
            rgba.insert(rgba.end(), pixel, pixel + 4);
        }
    vm->setWheelScopeForTesting(platform::Texture::make(
        4, 2, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))));
    for (int index : {0, 3}) {
        SCOPED_TRACE(index);
        const QImage face = faceImage(*vm, index);
        const QColor top = face.pixelColor(70, 15);
        const QColor right = face.pixelColor(132, 70);
        if (index == 3) {
            EXPECT_GT(top.green(), top.red() + 100);
            EXPECT_GT(right.blue(), right.red() + 100);
            EXPECT_LT(right.green(), 40);
        } else {
            EXPECT_GT(top.red(), top.green() + 60);
        }
    }
    // Without one the Global wheel shows its hue ring.
    vm->setWheelScopeForTesting(nullptr);
    const QColor top = faceImage(*vm, 3).pixelColor(80, 15);
    EXPECT_GT(top.red(), top.green() + 60);
}

TEST(PNWEHSLCurvesRendererDrawing, FieldCurvePointsAndHistogram) {
    platform::qt::ensureTestApplication();
    std::vector<double> flat(256, 0.5);
    const std::vector<double> xs{0.25, 0.75}, ys{0.5, 0.5};
    std::vector<std::uint32_t> histogram(300, 0);
    histogram[0] = 10;
    const auto image =
        PNWEHSLCurvesRenderer::curve(0, histogram, {}, flat, xs, ys, 1, QSizeF(200, 100), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(200, 100));
    // The curve runs through the middle; the selected point is white, the
    // other dark; the hue strip shows through at the top left.
    EXPECT_GT(image->pixelColor(100, 50).lightness(), 200);
    EXPECT_GT(image->pixelColor(150, 50).lightness(), 240);
    EXPECT_LT(image->pixelColor(50, 50).lightness(), 60);
    const QColor strip = image->pixelColor(3, 3);
    EXPECT_GT(strip.red(), strip.blue());
    EXPECT_GT(strip.alpha(), 100);
    // The histogram's peak at the left fills the bottom left corner brighter
    // than the same spot without it.
    const auto bare =
        PNWEHSLCurvesRenderer::curve(0, {}, {}, flat, {}, {}, -1, QSizeF(200, 100), 1);
    ASSERT_TRUE(bare);
    EXPECT_GT(image->pixelColor(1, 90).lightness(), bare->pixelColor(1, 90).lightness());

    // Sizes: a scale that is not positive counts as 2; zero sizes give a pixel.
    const auto doubled = PNWEHSLCurvesRenderer::curve(3, {}, {}, {}, {}, {}, -1, QSizeF(20, 10), 0);
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->size(), QSize(40, 20));
    const auto tiny = PNWEHSLCurvesRenderer::curve(3, {}, {}, {}, {}, {}, -1, QSizeF(0, 0), 1);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), QSize(1, 1));
    EXPECT_EQ(PNWEHSLCurvesRenderer::backgroundStrip(3), PNWEHSLCurvesRenderer::backgroundStrip(5));
    EXPECT_EQ(PNWEHSLCurvesRenderer::backgroundStrip(0), PNWEHSLCurvesRenderer::backgroundStrip(2));
    EXPECT_NE(PNWEHSLCurvesRenderer::backgroundStrip(0), PNWEHSLCurvesRenderer::backgroundStrip(3));
}

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

TEST(PNWEPaletteDragSurface, EachGestureOnceAndDoubleClicksWithoutUp) {
    platform::qt::ensureTestApplication();
    PNWEPaletteDragSurface surface;
    surface.resize(50, 50);
    std::vector<std::string> log;
    auto record = [&log](const char* what) {
        return [&log, what](PalettePoint p) {
            log.push_back(std::string(what) + " " + std::to_string(static_cast<int>(p.x)));
        };
    };
    surface.setHandlers(
        {record("down"), record("drag"), record("up"), record("double"), record("right")});
    send(surface, QEvent::MouseButtonPress, {10, 10});
    send(surface, QEvent::MouseMove, {-30, 10});
    send(surface, QEvent::MouseButtonRelease, {-30, 10});
    send(surface, QEvent::MouseButtonDblClick, {12, 10});
    send(surface, QEvent::MouseButtonRelease, {12, 10});
    send(surface, QEvent::MouseMove, {20, 10});
    send(surface, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    surface.setGesturesEnabled(false);
    send(surface, QEvent::MouseButtonPress, {10, 10});
    send(surface, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    EXPECT_EQ(log,
              (std::vector<std::string>{"down 10", "drag -30", "up -30", "double 12", "right 5"}));

    // Without a double-click handler the second click is an ordinary press.
    log.clear();
    surface.setGesturesEnabled(true);
    surface.setHandlers({record("down"), record("drag"), record("up"), nullptr, nullptr});
    send(surface, QEvent::MouseButtonDblClick, {7, 7});
    send(surface, QEvent::MouseButtonRelease, {7, 7});
    EXPECT_EQ(log, (std::vector<std::string>{"down 7", "up 7"}));
}

// Disabling stops new gestures only: the one under way keeps its drags and
// its release, whether the surface's own switch or its widget is turned off.
TEST(PNWEPaletteDragSurface, AGestureUnderWayOutlivesDisabling) {
    platform::qt::ensureTestApplication();
    QWidget parent;
    auto* surface = new PNWEPaletteDragSurface(&parent);
    surface->resize(50, 50);
    std::vector<std::string> log;
    auto record = [&log](const char* what) {
        return [&log, what](PalettePoint p) {
            log.push_back(std::string(what) + " " + std::to_string(static_cast<int>(p.x)));
        };
    };
    surface->setHandlers(
        {record("down"), record("drag"), record("up"), record("double"), record("right")});
    struct Case {
        const char* name;
        std::function<void(bool)> enable;
    };
    const Case cases[] = {
        {"switch", [&](bool on) { surface->setGesturesEnabled(on); }},
        {"widget", [&](bool on) { parent.setEnabled(on); }},
    };
    for (const auto& c : cases) {
        log.clear();
        send(*surface, QEvent::MouseButtonPress, {10, 10});
        c.enable(false);
        send(*surface, QEvent::MouseMove, {20, 10});
        send(*surface, QEvent::MouseButtonRelease, {20, 10});
        send(*surface, QEvent::MouseButtonPress, {5, 5});
        send(*surface, QEvent::MouseMove, {6, 5});
        send(*surface, QEvent::MouseButtonRelease, {6, 5});
        send(*surface, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
        c.enable(true);
        EXPECT_EQ(log, (std::vector<std::string>{"down 10", "drag 20", "up 20"})) << c.name;
    }

    // The curve field: a drag under way still moves its point and ends the
    // edit; a disabled field takes no new point.
    PNWEHSLCurvesVM vm;
    int commits = 0;
    vm.bind(
        nullptr, [](std::vector<float>) {}, [&] { ++commits; });
    PNWEHSLCurveBody body(vm);
    body.resize(200, 100);
    body.show();
    send(*body.surface(), QEvent::MouseButtonPress, {50, 20});
    body.setEnabled(false);
    send(*body.surface(), QEvent::MouseMove, {70, 20});
    send(*body.surface(), QEvent::MouseMove, {150, 20});
    send(*body.surface(), QEvent::MouseButtonRelease, {150, 20});
    ASSERT_EQ(vm.currentCurve().size(), 1u);
    EXPECT_NEAR(vm.currentCurve()[0].x, 0.25 + 80.0 / 200, 1e-6);
    EXPECT_EQ(commits, 1);
    send(*body.surface(), QEvent::MouseButtonPress, {10, 10});
    send(*body.surface(), QEvent::MouseButtonRelease, {10, 10});
    send(*body.surface(), QEvent::MouseButtonPress, {130, 20}, Qt::RightButton);
    EXPECT_EQ(vm.currentCurve().size(), 1u);
    EXPECT_NEAR(vm.currentCurve()[0].y, 0.8, 1e-6);
    EXPECT_EQ(commits, 1);
}

TEST(PNWEColorWheelFaceDrawing, TheWidgetForwardsDragsToTheModel) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    int live = 0;
    vm->bind(
        nullptr, [&](std::vector<float>) { ++live; }, nullptr);
    PNWEColorWheelFace face(*vm, 3);
    QWidget* puck = face.childAt(80, 70);
    ASSERT_TRUE(puck);
    send(*puck, QEvent::MouseButtonPress, {52, 52});
    send(*puck, QEvent::MouseMove, {96, 52});
    send(*puck, QEvent::MouseButtonRelease, {96, 52});
    EXPECT_EQ(vm->wheels()[3].x, 1);
    EXPECT_EQ(vm->activeWheel(), 3);
    EXPECT_EQ(live, 1);
    // The saturation bar ignores the pointer while chroma is off.
    vm->bind(nullptr, nullptr, nullptr);
    QWidget* right = face.childAt(148, 70);
    ASSERT_TRUE(right);
    send(*right, QEvent::MouseButtonPress, {12, 101});
    send(*right, QEvent::MouseMove, {12, 5});
    EXPECT_EQ(vm->wheels()[3].sat, 1);
}

}  // namespace
}  // namespace quillmarsh

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/palettes/MGPaletteController.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/PNWEHSLCurvesVM.hpp"
#include "app/palettes/PaletteSymbols.hpp"
#include "app/palettes/ui/MGPaletteControls.hpp"
#include "app/palettes/ui/MGPalettePanel.hpp"
#include "app/palettes/ui/MGToolboxPaletteView.hpp"
#include "app/palettes/ui/PNWEColorWheelsPaletteView.hpp"
#include "app/palettes/ui/PNWEHSLCurvesPaletteView.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

struct PaletteViews : ::testing::Test {
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("palette-views") /
                                    "defaults.json"};
    void SetUp() override {
        platform::qt::ensureTestApplication();
        MGPaletteController::setDefaults(&defaults);
    }
    void TearDown() override { MGPaletteController::setDefaults(nullptr); }
};

TEST_F(PaletteViews, PanelChromeEscAndTheSavedFrame) {
    int closes = 0;
    auto* content = new QWidget;
    content->setFixedHeight(100);
    MGPaletteEnvironment::PanelRequest request{MGPaletteEnvironment::Content::colorGrading,
                                               "Color Grading",
                                               300,
                                               240,
                                               "NSWindow Frame Test",
                                               [&] { ++closes; }};
    {
        MGPalettePanel panel(request, content);
        ASSERT_TRUE(panel.chrome());
        EXPECT_EQ(panel.frame().height, 100 + 35);
        EXPECT_EQ(panel.frame().width, 300);
        EXPECT_EQ(panel.chrome()->titleLabel()->text(), "Color Grading");
        // A title too long for the bar ends in "…".
        EXPECT_TRUE(dynamic_cast<platform::qt::ElidedLabel*>(panel.chrome()->titleLabel()));
        QWidget host;
        for (const int level : {0, 1})
            EXPECT_TRUE(dynamic_cast<platform::qt::ElidedLabel*>(
                makePaletteSectionLabel("Section", level, &host)))
                << level;
        EXPECT_FALSE(panel.chrome()->optionsButton()->isVisibleTo(&panel));
        panel.orderFront();
        panel.setOrigin({40, 60});
        // Rounded by its shape, not only by its paint; offscreen no desktop
        // blurs behind it, so the tint stays nearly opaque.
        EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
        EXPECT_FALSE(panel.mask().contains(QPoint(299, 134)));
        EXPECT_TRUE(panel.mask().contains(QPoint(9, 0)));
        EXPECT_TRUE(panel.mask().contains(QPoint(150, 67)));
        EXPECT_FALSE(panel.blurredBehind());
        EXPECT_GT(panel.grab().toImage().pixelColor(150, 134).alphaF(), 0.9);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&panel, &esc);
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(panel.isVisible());
        panel.chrome()->closeButton()->click();
        EXPECT_EQ(closes, 2);
        panel.orderOut();
        EXPECT_FALSE(panel.isVisible());
    }
    EXPECT_TRUE(defaults.stringForKey("NSWindow Frame Test"));
    {
        // A panel without a title is the tools strip: grey 0.23 at alpha
        // 0.96, with nothing blurred behind it.
        auto stripRequest = request;
        stripRequest.title.clear();
        MGPalettePanel strip(stripRequest, new QWidget);
        strip.orderFront();
        EXPECT_FALSE(strip.blurredBehind());
        const QColor ground =
            strip.grab().toImage().pixelColor(strip.width() / 2, strip.height() - 2);
        EXPECT_NEAR(ground.alphaF(), 0.96, 0.01);
        EXPECT_NEAR(ground.redF(), 0.23, 0.01);
        strip.orderOut();
    }
    MGPalettePanel again(request, new QWidget);
    EXPECT_EQ(again.frame().x, 40);
    EXPECT_EQ(again.frame().y, 60);
}

// A drag by the title bar pulls the panel back so that at most 16 points hang
// off the screen; the tools strip, dragged by its background, stays where it
// is dropped.
TEST_F(PaletteViews, AHeaderDragKeepsThePanelOnScreenAStripDragDoesNot) {
    const auto area = paletteScreenFrame({0, 0, 1, 1}, currentPaletteScreens());
    ASSERT_TRUE(area);
    auto dragBy = [](QWidget& grabbed, QPointF global, double dx) {
        const QPointF local = grabbed.mapFromGlobal(global);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&grabbed, &press);
        const QPointF to = global + QPointF(dx, 0);
        QMouseEvent move(QEvent::MouseMove, local, to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&grabbed, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local, to, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&grabbed, &release);
    };
    MGPaletteEnvironment::PanelRequest request{
        MGPaletteEnvironment::Content::colorGrading, "Color Grading", 300, 100, "", {}};
    const PalettePoint start{area->left() + 100, area->top() + 100};
    const QPointF grab(start.x + 20, start.y + 15);

    MGPalettePanel panel(request, new QWidget);
    panel.orderFront();
    panel.setOrigin(start);
    MGPaletteHeaderDragArea* titleBar = nullptr;
    for (QObject* child : panel.chrome()->children())
        if (auto* bar = dynamic_cast<MGPaletteHeaderDragArea*>(child);
            bar && !dynamic_cast<MGPaletteDragStrip*>(bar))
            titleBar = bar;
    ASSERT_TRUE(titleBar);
    dragBy(*titleBar, grab, -140);
    EXPECT_EQ(panel.frame().x, area->left() - 16);

    request.title.clear();
    MGPalettePanel strip(request, new QWidget);
    strip.orderFront();
    strip.setOrigin(start);
    dragBy(strip, grab, -140);
    EXPECT_EQ(strip.frame().x, area->left() - 40);
    EXPECT_EQ(strip.frame().y, start.y);
}

// The chrome drawn at 2 pixels a point on a clear ground: only the strip
// beside the close button carries grooves, each a white line at 0.18 above
// a label-coloured one at 0.35; the title bar draws nothing behind its title.
TEST_F(PaletteViews, OnlyTheDragStripIsGroovedAndTheCornerGripSetsItsCursor) {
    auto* content = new QWidget;
    content->setFixedSize(300, 60);
    MGPaletteChromeView chrome("Color Grading", content, {});
    chrome.resize(300, 95);
    chrome.setAttribute(Qt::WA_NoSystemBackground);
    QImage image(600, 190, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    chrome.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    auto alphaAt = [&](int x, int y) { return image.pixelColor(x, y).alphaF(); };
    const int x = 2 * 150;
    for (int row : {5, 6, 11, 12}) EXPECT_NEAR(alphaAt(x, row), 0.18, 0.02) << row;
    for (int row : {7, 8, 13, 14}) EXPECT_NEAR(alphaAt(x, row), 0.35, 0.02) << row;
    for (int row : {0, 3, 9, 10, 16, 19}) EXPECT_EQ(alphaAt(x, row), 0) << row;
    // The title bar: rows 11 to 34 points, the title on its left.
    for (int row = 2 * 11; row < 2 * 34; ++row) EXPECT_EQ(alphaAt(2 * 250, row), 0) << row;

    // The title in the secondary label colour, 10 points, medium.
    EXPECT_EQ(chrome.titleLabel()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(chrome.titleLabel()->font().pointSizeF(), 10);
    EXPECT_EQ(chrome.titleLabel()->font().weight(), QFont::Medium);

    chrome.addResizeGrip(true, true);
    // The grip has no meta-object of its own: found by its C++ type.
    MGPaletteResizeGrip* grip = nullptr;
    for (QObject* child : chrome.children())
        if (auto* g = dynamic_cast<MGPaletteResizeGrip*>(child)) grip = g;
    ASSERT_TRUE(grip);
    EXPECT_EQ(grip->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(MGPaletteResizeGrip(false, true, nullptr).cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(MGPaletteResizeGrip(true, false, nullptr).cursor().shape(), Qt::SizeHorCursor);
}

// The palettes' buttons and headers show the program's own drawings, never
// a text glyph that the desktop's fonts may lack.
TEST_F(PaletteViews, ButtonsAndHeadersShowTheProgramsOwnSymbols) {
    using namespace palettesymbols;
    for (std::string_view name : {close, options, resetParameter, reset, expandCurve,
                                  moreCurveCommands, pickFromImage, deletePoint})
        EXPECT_TRUE(platform::qt::hasSymbol(name)) << name;
    for (std::string_view name : wheelHeaders) EXPECT_TRUE(platform::qt::hasSymbol(name)) << name;
    auto drawn = [](const QAbstractButton* button) {
        return button && button->text().isEmpty() && !button->icon().isNull();
    };

    MGPaletteChromeView chrome("Color Grading", new QWidget, {});
    EXPECT_TRUE(drawn(chrome.closeButton()));
    EXPECT_TRUE(drawn(chrome.optionsButton()));

    PNWEColorWheelsVM wheels;
    PNWEColorWheelsPaletteView wheelsView(wheels, {0, 1, 2, 3}, false);
    for (int index = 0; index < 4; ++index) {
        EXPECT_TRUE(drawn(wheelsView.findChild<QToolButton*>(
            QString("pnwe.colorwheels.resetwheel.%1").arg(index))))
            << index;
        const auto* header =
            wheelsView.findChild<QLabel*>(QString("pnwe.colorwheels.symbol.%1").arg(index));
        ASSERT_TRUE(header) << index;
        EXPECT_FALSE(header->pixmap().isNull()) << index;
    }

    PNWEHSLCurvesVM curves;
    PNWEHSLCurvesPaletteView curvesView(curves);
    EXPECT_TRUE(drawn(curvesView.findChild<QToolButton*>("pnwe.hslcurves.reset")));
    EXPECT_TRUE(drawn(curvesView.deleteButton()));
    for (const QToolButton* button : curvesView.findChildren<QToolButton*>())
        if (!button->objectName().startsWith("pnwe.hslcurves.mode.")) {
            EXPECT_TRUE(drawn(button)) << button->toolTip().toStdString();
        }

    MGToolboxPalette toolbox;
    MGToolboxPaletteView toolboxView(toolbox);
    const QToolButton* closeTools = nullptr;
    for (const QToolButton* button : toolboxView.findChildren<QToolButton*>())
        if (button->accessibleName() == "Close") closeTools = button;
    EXPECT_TRUE(drawn(closeTools));
}

TEST_F(PaletteViews, WheelsPaletteFooterResetAndDimming) {
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    PNWEColorWheelsPaletteView view(*vm);
    EXPECT_EQ(view.width(), 712);
    EXPECT_EQ(view.footerText()->text(), QString::fromUtf8(colorWheelsHelpLine));
    EXPECT_FALSE(view.isEnabled());
    std::vector<std::vector<float>> live;
    vm->bind(
        nullptr, [&](std::vector<float> v) { live.push_back(v); }, nullptr);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled());
    vm->setRange(0, 0.3);
    EXPECT_FALSE(view.resetButton()->isEnabled());
    vm->setWheel(2, {0.1, 0, 0, 0, 1});
    EXPECT_TRUE(view.resetButton()->isEnabled());
    view.resetButton()->click();
    EXPECT_TRUE(vm->isNeutral());
    ASSERT_EQ(live.size(), 1u);
    EXPECT_FLOAT_EQ(live[0][16], 0.12f);
    auto* resetGlobal = view.findChild<QToolButton*>("pnwe.colorwheels.resetwheel.3");
    ASSERT_TRUE(resetGlobal);
    vm->bind(nullptr, nullptr, nullptr);
    EXPECT_EQ(view.footerText()->text(), "No image");
    EXPECT_FALSE(view.isEnabled());

    PNWEColorWheelsPaletteView compact(*vm, {3, 0}, true);
    EXPECT_LT(compact.sizeHint().width(), 712);
}

TEST_F(PaletteViews, HSLPaletteFieldsFollowTheSelection) {
    PNWEHSLCurvesVM vm;
    int commits = 0;
    vm.bind(
        nullptr, [](std::vector<float>) {}, [&] { ++commits; });
    PNWEHSLCurvesPaletteView view(vm);
    EXPECT_EQ(view.title()->text(), "Curves - Hue Vs Hue");
    // A vertical divider 14 high between the mode picker and the expand
    // button.
    const QWidget* divider = view.findChild<QWidget*>("pnwe.hslcurves.divider");
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->minimumSize(), QSize(1, 14));
    EXPECT_EQ(divider->maximumSize(), QSize(1, 14));
    EXPECT_FALSE(view.inputField()->isEnabled());
    EXPECT_FALSE(view.deleteButton()->isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_EQ(view.resetButton()->font().pointSizeF(), 11);
    vm.setSelected(vm.addPoint(0.25, 0.7));
    vm.finishGesture();
    EXPECT_TRUE(view.inputField()->isEnabled());
    EXPECT_EQ(view.inputField()->text(), "90.00");
    EXPECT_EQ(view.outputField()->text(), "36.00");
    EXPECT_TRUE(view.resetButton()->isEnabled());
    view.outputField()->setText("45");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.outputField(), &enter);
    EXPECT_DOUBLE_EQ(vm.currentCurve()[0].y, 0.75);
    EXPECT_EQ(commits, 2);
    view.modeButton(5)->click();
    EXPECT_EQ(vm.mode(), PNWEHSLCurveMode::satVsLum);
    EXPECT_EQ(view.title()->text(), "Curves - Sat Vs Lum");
    EXPECT_EQ(view.modeButton(5)->objectName(), "pnwe.hslcurves.mode.5");
    EXPECT_FALSE(view.inputField()->isEnabled());
    // The modified hue curve's button is marked, the current one never.
    EXPECT_NE(view.modeButton(0)->palette().color(QPalette::ButtonText),
              view.modeButton(1)->palette().color(QPalette::ButtonText));
    // Hue swatches are plain dots; the luminance curve's black and white ones
    // carry a faint ring.
    auto swatchEdge = [&](const QString& help) {
        for (const QToolButton* button : view.findChildren<QToolButton*>())
            if (button->toolTip() == help)
                return button->icon().pixmap(QSize(18, 18)).toImage().pixelColor(9, 0);
        return QColor();
    };
    QPalette inked = view.palette();
    inked.setColor(QPalette::WindowText, QColor(200, 40, 90));
    view.setPalette(inked);
    view.modeButton(0)->click();
    EXPECT_LT(swatchEdge("Add a point at this hue").greenF(), 0.05);
    view.modeButton(3)->click();
    const QColor blackEdge = swatchEdge("Add a point at black");
    EXPECT_GT(blackEdge.redF(), blackEdge.greenF() + 0.2);
    view.modeButton(5)->click();
    // A click on the current mode leaves it current and checked.
    view.modeButton(5)->click();
    EXPECT_TRUE(view.modeButton(5)->isChecked());
    // The current mode stands on the accent's plate, the others on a faint one.
    auto plateAt = [](QToolButton* button) {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image.pixelColor(2, button->height() / 2);
    };
    const QColor accent = view.modeButton(5)->palette().color(QPalette::Highlight);
    const QColor current = plateAt(view.modeButton(5));
    EXPECT_NEAR(current.alphaF(), 0.45, 0.02);
    EXPECT_NEAR(current.redF(), accent.redF(), 0.02);
    EXPECT_NEAR(current.blueF(), accent.blueF(), 0.02);
    EXPECT_NEAR(plateAt(view.modeButton(4)).alphaF(), 0.08, 0.02);
}

TEST_F(PaletteViews, ToolboxButtonsShowTheActiveTool) {
    MGToolboxPalette toolbox;
    MGToolboxPaletteView view(toolbox);
    EXPECT_EQ(view.size(), QSize(56, 180));
    auto owner = std::make_shared<int>(0);
    std::string active = "crop";
    toolbox.setOwner(
        owner, [&] { return active; }, [&](const std::string& id) { active = id; });
    toolbox.refreshToolStates();
    EXPECT_TRUE(view.toolButton(1)->isChecked());
    EXPECT_EQ(view.toolButton(1)->accessibleDescription(), "selected");
    EXPECT_EQ(view.toolButton(1)->toolTip(), "Crop (C)");
    // The active tool stands on a light plate; the others on none.
    QImage strip(view.size(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::black);
    view.render(&strip, QPoint(), QRegion(), QWidget::DrawChildren);
    auto plate = [&](std::size_t index) {
        const QPoint at = view.toolButton(index)->geometry().topLeft() + QPoint(4, 20);
        return strip.pixelColor(at).lightness();
    };
    EXPECT_GT(plate(1), plate(2) + 30);
    EXPECT_EQ(plate(0), plate(2));
    view.toolButton(0)->click();
    EXPECT_EQ(active, "zoom");
    EXPECT_TRUE(view.toolButton(0)->isChecked());
    EXPECT_FALSE(view.toolButton(1)->isChecked());
    // A click on the active tool leaves it selected.
    view.toolButton(0)->click();
    EXPECT_EQ(active, "zoom");
    EXPECT_TRUE(view.toolButton(0)->isChecked());
}

// Each tool shows the program's own drawing from its resources, in white,
// whatever fonts and icon themes the desktop has.
TEST_F(PaletteViews, ToolboxButtonsDrawTheProgramsOwnIcons) {
    MGToolboxPalette toolbox;
    MGToolboxPaletteView view(toolbox);
    QImage strip(view.size(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::black);
    view.render(&strip, QPoint(), QRegion(), QWidget::DrawChildren);
    for (std::size_t i = 0; i < toolboxTools.size(); ++i) {
        const MGToolboxTool& tool = toolboxTools[i];
        QSvgRenderer drawing(platform::qt::symbolResource(tool.icon));
        ASSERT_TRUE(drawing.isValid()) << tool.id;
        QImage shape(17, 17, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawing.render(&painter, QRectF(0, 0, 17, 17));
        painter.end();
        const QPoint origin = view.toolButton(i)->geometry().topLeft() + QPoint(11, 11);
        // White over black: each pixel as light as the drawing is opaque.
        int inked = 0, wrong = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                const int alpha = shape.pixelColor(x, y).alpha();
                const int shown = strip.pixelColor(origin + QPoint(x, y)).lightness();
                inked += alpha > 64;
                wrong += std::abs(shown - alpha) > 8;
            }
        EXPECT_GT(inked, 20) << tool.id;
        EXPECT_EQ(wrong, 0) << tool.id;
    }
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

TEST_F(PaletteViews, SectionsHideTheirRowsAndTheTriangleEasesOnTheClock) {
    platform::testing::TestTimeScope time;
    MGPaletteStackScrollView scroll(defaults, std::string("MGOFXCollapsed.views"));
    MGPaletteCollapsibleSection* header = scroll.addSection(0, {"Group"});
    auto* row = new QLabel("row");
    scroll.addRow(row, {"Group"});
    auto* loose = new QLabel("loose");
    scroll.addRow(loose, {});
    scroll.show();
    EXPECT_TRUE(row->isVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &press);
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(loose->isVisible());
    EXPECT_EQ(header->triangle()->angle(), 90);
    time.advanceAndRun(0.06);
    EXPECT_NEAR(header->triangle()->angle(), 22.5, 1e-6);
    time.advanceAndRun(0.1);
    EXPECT_EQ(header->triangle()->angle(), 0);
    scroll.setAllExpanded(true);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(header->triangle()->angle(), 90);
    // After Expand All a click collapses the section again, triangle and rows.
    QApplication::sendEvent(header, &press);
    EXPECT_FALSE(row->isVisible());
    time.advanceAndRun(0.2);
    EXPECT_EQ(header->triangle()->angle(), 0);

    QLineEdit* field = makePaletteValueField("1.5");
    EXPECT_TRUE(field->alignment().testFlag(Qt::AlignRight));
    delete field;
    MGPaletteSlider slider;
    EXPECT_EQ(slider.focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace quillmarsh

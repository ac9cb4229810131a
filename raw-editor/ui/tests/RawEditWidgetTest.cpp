#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QUrl>
#include <cmath>
#include <filesystem>

#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"
#include "raw-editor/ui/PanelPainter.hpp"
#include "raw-editor/ui/PreviewPainter.hpp"
#include "raw-editor/ui/RawDrawing.hpp"
#include "raw-editor/ui/RawEditWidget.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

class RawEditWidgetTest : public ::testing::TestWithParam<EditorVariant> {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        dir_ = platform::testing::makeScratchFolder("editwidget");
        defaults_ = std::make_unique<platform::UserDefaults>(dir_ / "defaults.json");
        rawbridge::testing::DngRecipe recipe;
        recipe.width = 160;
        recipe.height = 120;
        recipe.white = 16383;
        recipe.samples.assign(static_cast<std::size_t>(recipe.width) * recipe.height, 4000);
        path_ = (dir_ / "grey.dng").string();
        rawbridge::testing::writeFile(path_, rawbridge::testing::makeDng(recipe));
    }

    std::unique_ptr<RawEditWidget> openWidget() {
        auto ports = MGDaveRodEditView::defaultPorts();
        ports.defaults = defaults_.get();
        ports.undo = std::make_shared<platform::UndoManager>();
        testing::installLibRawSystemDecode(ports);
        auto widget = std::make_unique<RawEditWidget>(GetParam(), platform::URL::fileURL(path_),
                                                      std::move(ports));
        widget->resize(1000, 700);
        widget->view().setFrameSize(1000, 700);
        time_.runUntilIdle();
        return widget;
    }

    // The panel scrolled so that the rectangle `pick` chooses starts 40
    // points below the top of the viewport; the layout then.
    template <typename Pick>
    MGRawLayout scrolledTo(MGDaveRodEditView& view, Pick pick) {
        const MGRawLayout before = view.currentLayout();
        view.setPanelScroll(pick(before).top - before.scrollRect.top - 40);
        return view.currentLayout();
    }

    QImage shot(RawEditWidget& w) {
        time_.runUntilIdle();
        return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    platform::testing::TestTimeScope time_;
    fs::path dir_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::string path_;
};

TEST_P(RawEditWidgetTest, SliderAccentFillFollowsTheValue) {
    auto widget = openWidget();
    const MGRawLayout L = widget->view().currentLayout();
    const MGRect t = L.sliderTracks[sliderExposure];
    const QPoint probe(static_cast<int>(t.left + 0.6f * t.width()), static_cast<int>(t.midY()));

    EXPECT_EQ(QColor(shot(*widget).pixel(probe)), QColor(0x3A, 0x3A, 0x3A));
    widget->view().setSliderValue(sliderExposure, 2.0f);
    EXPECT_EQ(QColor(shot(*widget).pixel(probe)), QColor(198, 102, 51));
}

TEST_P(RawEditWidgetTest, BypassedSectionIsVeiled) {
    auto widget = openWidget();
    const MGRawLayout L = widget->view().currentLayout();
    const MGRect t = L.sliderTracks[sliderContrast];
    const QPoint probe(static_cast<int>(t.left + 0.2f * t.width()), static_cast<int>(t.midY()));

    EXPECT_EQ(qRed(shot(*widget).pixel(probe)), 0x3A);
    widget->view().toggleSectionEye(sectionBasic);
    ASSERT_EQ(widget->view().model().sectionsBypassed, 1u);
    // 0x3A under the 0x96 veil of 0x1C.
    EXPECT_NEAR(qRed(shot(*widget).pixel(probe)), 0x3A + (0x1C - 0x3A) * 0x96 / 255.0, 2);
}

TEST_P(RawEditWidgetTest, StatusBoxAndDevelopedPictureInBothDepths) {
    auto widget = openWidget();
    const MGRawLayout L = widget->view().currentLayout();
    QImage image = shot(*widget);
    ASSERT_TRUE(widget->view().model().haveFullRes);
    const QPoint inBox(static_cast<int>(L.imageRect.left + 18),
                       static_cast<int>(L.imageRect.bottom - 27));
    const QPoint beside(static_cast<int>(L.imageRect.left + 6), inBox.y());
    EXPECT_LT(qRed(image.pixel(inBox)), 9);
    EXPECT_EQ(QColor(image.pixel(beside)), QColor(0x12, 0x12, 0x12));

    const QPoint centre(static_cast<int>(L.imageRect.midX()), static_cast<int>(L.imageRect.midY()));
    const int grey = qGreen(image.pixel(centre));
    EXPECT_GT(grey, 0x30);
    widget->view().setDeepColorEnabled(true);
    image = shot(*widget);
    EXPECT_NEAR(qGreen(image.pixel(centre)), grey, 2);
}

TEST_P(RawEditWidgetTest, ATouchpadPinchZoomsThePicture) {
    auto widget = openWidget();
    ASSERT_TRUE(widget->view().refreshEditState().shown);
    const MGRect area = widget->view().currentLayout().imageRect;
    const QPointF at(area.midX(), area.midY());
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  widget->mapToGlobal(at), value, QPointF());
        return QApplication::sendEvent(widget.get(), &event) && event.isAccepted();
    };
    EXPECT_TRUE(pinch(Qt::BeginNativeGesture, 0));
    EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, 0.5));
    EXPECT_TRUE(pinch(Qt::ZoomNativeGesture, 0.2));
    EXPECT_TRUE(pinch(Qt::EndNativeGesture, 0));
    EXPECT_NEAR(widget->view().model().zoom, 1.5 * 1.2, 1e-4);
}

// The panel's typeface is "Helvetica Neue", else the default one; every size,
// the hue letters' 7 points among them, is in view points on one scale.
TEST(RawPanelFontsTest, OneTypefaceAndOneScaleOfViewPoints) {
    platform::qt::ensureTestApplication();
    const RawPanelFonts fonts = RawPanelFonts::make();
    const QString expected = QFontDatabase::families().contains("Helvetica Neue")
                                 ? QString("Helvetica Neue")
                                 : QFont().family();
    EXPECT_EQ(fonts.caption.family(), expected);
    EXPECT_EQ(fonts.hueLetters.family(), expected);
    EXPECT_DOUBLE_EQ(fonts.hueLetters.pointSizeF() / 7, fonts.caption.pointSizeF() / 10.5);
    EXPECT_DOUBLE_EQ(fonts.title.pointSizeF() / 13, fonts.caption.pointSizeF() / 10.5);
}

// The panel keeps the scope's slot in the scope view's background, a
// rounded square under the view that draws the scope.
TEST(RawEditPanelPainterTest, TheScopeSlotIsARoundedSquareInTheScopesBackground) {
    platform::qt::ensureTestApplication();
    MGRawLayoutInputs in;
    in.scopeSlotEnabled = true;
    const MGRawLayout L = currentLayout(600, 900, in);
    ASSERT_FALSE(L.scopeRect.empty());
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    const RawPanelFonts fonts = RawPanelFonts::make();
    const PanelPainterHooks hooks;
    {
        QPainter p(&image);
        PanelPainter(p, fonts, hooks).paint(MGRawEditState{}, L);
    }
    const QPoint centre(static_cast<int>(L.scopeRect.midX()), static_cast<int>(L.scopeRect.midY()));
    EXPECT_EQ(QColor(image.pixel(centre)), QColor(10, 10, 11));
    const QColor corner(
        image.pixel(static_cast<int>(L.scopeRect.left), static_cast<int>(L.scopeRect.top)));
    EXPECT_NEAR(corner.red(), 0x1C, 3);
}

// Drawn sixteen times over: the eye's outer tips and the crop glyph's
// corners keep their points (mitred, where Qt's own join bevels them off).
TEST(RawEditPanelPainterTest, EyeTipsAndGlyphCornersKeepTheirPoints) {
    platform::qt::ensureTestApplication();
    constexpr int scale = 16;
    const auto brightness = [](const QImage& image, double x, double y) {
        return QColor(image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)))
            .lightness();
    };
    QImage eye(18 * scale, 18 * scale, QImage::Format_RGB32);
    eye.fill(Qt::black);
    {
        QPainter p(&eye);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        MGRawDrawSectionEye(p, {0, 0, 18, 18}, true, false, false);
    }
    // The right tip at x 15.48, 1.3 wide: a bevel ends at 16.0, the mitre
    // at 16.29.
    EXPECT_GT(brightness(eye, 16.1, 9), 0x70);
    EXPECT_LT(brightness(eye, 16.45, 9), 0x20);

    const MGRawLayout L = currentLayout(300, 100, {});
    QImage panel(300 * scale, 100 * scale, QImage::Format_RGB32);
    const RawPanelFonts fonts = RawPanelFonts::make();
    const PanelPainterHooks hooks;
    {
        QPainter p(&panel);
        p.scale(scale, scale);
        PanelPainter(p, fonts, hooks).paint(MGRawEditState{}, L);
    }
    // The crop glyph's upper-left corner at c - 5.5 on both axes, 1.3 wide.
    const MGRect tool = headerToolRect(1, L);
    const double cx = tool.midX(), cy = tool.midY();
    EXPECT_GT(brightness(panel, cx - 6.05, cy - 6.05), 0x90);
    EXPECT_LT(brightness(panel, cx - 6.3, cy - 6.3), 0x40);
}

TEST(RawEditFrameImageTest, HalfFloatsBecomeEightBitOrStayDeep) {
    PreviewFrame frame;
    frame.pixels.width = 2;
    frame.pixels.height = 1;
    frame.pixels.rgba = {0x3C00, 0x0000, 0x3800, 0x3C00, 0x0000, 0x3C00, 0x3C00, 0x3C00};
    const QImage eight = frameImage(frame, false);
    EXPECT_EQ(eight.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(qRed(eight.pixel(0, 0)), 255);
    EXPECT_NEAR(qBlue(eight.pixel(0, 0)), 128, 1);
    const QImage deep = frameImage(frame, true);
    EXPECT_EQ(deep.format(), QImage::Format_RGBA16FPx4);
    EXPECT_NEAR(deep.pixelColor(1, 0).greenF(), 1.0, 1e-3);
    EXPECT_TRUE(frameImage(PreviewFrame{}, false).isNull());
}

TEST_P(RawEditWidgetTest, CropOverlayVeilsOutsideTheCropAndMarksItsHandles) {
    auto widget = openWidget();
    MGDaveRodEditView& view = widget->view();
    ASSERT_TRUE(view.hasFullRaster());
    const MGRawLayout L = view.currentLayout();
    const QPoint outside(static_cast<int>(view.cropFrameRectForLayout(L).left + 40),
                         static_cast<int>(view.cropFrameRectForLayout(L).midY()));
    const int before = qRed(shot(*widget).pixel(outside));

    view.enterCropMode();
    view.applyCropPreset(3);
    const MGRect crop = view.cropRectInViewForLayout(L);
    ASSERT_GT(crop.left, outside.x() + 10);
    const QImage image = shot(*widget);
    EXPECT_NEAR(qRed(image.pixel(outside)), before * (255 - 0x96) / 255.0, 2);
    EXPECT_EQ(QColor(image.pixel(static_cast<int>(crop.left), static_cast<int>(crop.top))),
              QColor(198, 102, 51));
    EXPECT_EQ(view.cursorAt(outside.x(), outside.y()), MGRawCursor::rotate);
    EXPECT_EQ(view.cursorAt(crop.midX(), crop.midY()), MGRawCursor::crosshair);
}

TEST_P(RawEditWidgetTest, AssistiveTechnologySeesAndWorksThePanel) {
    auto widget = openWidget();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget.get());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->text(QAccessible::Name), "RAW editor");
    EXPECT_EQ(face->role(), QAccessible::Grouping);
    auto childNamed = [&](const QString& name) -> QAccessibleInterface* {
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* c = face->child(i); c->text(QAccessible::Name) == name)
                return c;
        return nullptr;
    };
    QAccessibleInterface* exposure = childNamed("Exposure");
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->role(), QAccessible::Slider);
    // The same element answers the next query, and reads the live value.
    EXPECT_EQ(childNamed("Exposure"), exposure);
    // A step of a decimal slider: 0.05 in the main editor, 0.1 in the
    // system-engine editor.
    exposure->valueInterface()->setCurrentValue(1.0);
    exposure->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(widget->view().model().adjust[sliderExposure],
                GetParam() == EditorVariant::mainEditor ? 1.05 : 1.1, 1e-5);
    exposure->valueInterface()->setCurrentValue(4.98);
    exposure->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_FLOAT_EQ(widget->view().model().adjust[sliderExposure], 5);
    EXPECT_EQ(exposure->text(QAccessible::Value), "5.00");

    QAccessibleInterface* denoise = childNamed("Denoise");
    ASSERT_TRUE(denoise);
    EXPECT_FALSE(denoise->state().checked);
    denoise->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(widget->view().model().denoise);
    EXPECT_TRUE(denoise->state().checked);

    // A collapsed section's items go; their elements are dropped.
    widget->view().toggleSection(sectionBasic);
    EXPECT_FALSE(childNamed("Exposure"));
}

TEST_P(RawEditWidgetTest, WheelThumbsAndCurvePointsShowTheGrading) {
    auto widget = openWidget();
    MGDaveRodEditView& view = widget->view();
    const MGRawLayout L =
        scrolledTo(view, [](const MGRawLayout& at) { return at.wheelLumaTracks[0]; });
    const MGRect track = L.wheelLumaTracks[0];
    ASSERT_TRUE(L.scrollRect.contains(track.midX(), track.midY()));
    const QPoint centre(static_cast<int>(track.midX()), static_cast<int>(track.midY()));
    EXPECT_EQ(QColor(shot(*widget).pixel(centre)), QColor(0xE8, 0xE8, 0xE8));
    std::vector<double> wheels(19, 0.0);
    wheels[8] = 2;  // luma of the first wheel: the thumb goes right and lights up
    view.setColorWheelsValues(wheels);
    const QPoint right(static_cast<int>(track.right), static_cast<int>(track.midY()));
    EXPECT_EQ(QColor(shot(*widget).pixel(right)), QColor(198, 102, 51));
}

// The hue ring runs clockwise with red at the top, as its letters say:
// magenta to the upper right, violet at the right, cyan at the bottom.
TEST_P(RawEditWidgetTest, TheGradingWheelsHueRingHasRedAtTheTop) {
    auto widget = openWidget();
    MGDaveRodEditView& view = widget->view();
    const MGRawLayout L = scrolledTo(view, [](const MGRawLayout& at) { return at.wheelRects[1]; });
    const MGRect disc = L.wheelRects[1];
    ASSERT_TRUE(L.scrollRect.contains(disc.midX(), disc.top + 2));
    const QImage image = shot(*widget);
    const float r = disc.width() / 2 - 2.5f;
    auto at = [&](float dx, float dy) {
        return QColor(image.pixel(static_cast<int>(std::lround(disc.midX() + dx * r)),
                                  static_cast<int>(std::lround(disc.midY() + dy * r))));
    };
    const QColor top = at(0, -1), right = at(1, 0), bottom = at(0, 1);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 120);
    EXPECT_LT(top.blue(), 120);
    EXPECT_GT(right.blue(), right.red());
    EXPECT_GT(right.red(), right.green());
    EXPECT_LT(bottom.red(), 120);
    EXPECT_GT(bottom.green(), 180);
    EXPECT_GT(bottom.blue(), 180);
}

// A dragged sidecar is taken as a copy, whatever the drag proposes: the
// file stays where it was. Without the callback, or with no sidecar among
// the files, the drag is refused.
TEST_P(RawEditWidgetTest, ADraggedSidecarIsTakenAsACopy) {
    auto widget = openWidget();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/photos/a.jpg"), QUrl::fromLocalFile("/photos/a.XMP"),
                   QUrl::fromLocalFile("/photos/b.xmp")});
    QMimeData images;
    images.setUrls({QUrl::fromLocalFile("/photos/a.jpg")});
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    const auto enter = [&](const QMimeData& data) {
        QDragEnterEvent event(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
        return std::pair(event.isAccepted(), event.dropAction());
    };
    EXPECT_FALSE(enter(files).first);  // no callback yet

    std::vector<std::string> dropped;
    widget->view().callbacks().onXMPFileDropped = [&](const platform::URL& url) {
        dropped.push_back(url.lastPathComponent());
    };
    EXPECT_FALSE(enter(images).first);
    EXPECT_EQ(enter(files), std::pair(true, Qt::CopyAction));
    QDragMoveEvent move(QPoint(12, 12), actions, &files, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(widget.get(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    // Shift proposes a move; the sidecar is still copied.
    QDropEvent drop(QPointF(12, 12), actions, &files, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(drop.proposedAction(), Qt::MoveAction);
    QApplication::sendEvent(widget.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(dropped, std::vector<std::string>{"a.XMP"});
}

INSTANTIATE_TEST_SUITE_P(BothEditors, RawEditWidgetTest, testing::kBothEditorVariants,
                         testing::editorVariantName);

}  // namespace
}  // namespace cameraraw

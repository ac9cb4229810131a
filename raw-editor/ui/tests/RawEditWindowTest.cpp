#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/SystemEngineEditWindowController.hpp"
#include "raw-editor/ui/RawEditWidget.hpp"
#include "raw-editor/ui/RawEditWindow.hpp"
#include "raw-editor/ui/ToneCurveEditorView.hpp"
#include "raw-editor/ui/tests/ThumbnailFixture.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

class RawEditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        RawEditWindowController::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        dir_ = platform::testing::makeScratchFolder("editwindowui");
        defaults_ = std::make_unique<platform::UserDefaults>(dir_ / "defaults.json");
        rawbridge::testing::DngRecipe recipe;
        recipe.width = 160;
        recipe.height = 120;
        recipe.white = 16383;
        recipe.samples.assign(static_cast<std::size_t>(recipe.width) * recipe.height, 4000);
        url_ = platform::URL::fileURL((dir_ / "grey.dng").string());
        rawbridge::testing::writeFile(url_.path(), rawbridge::testing::makeDng(recipe));
        RawEditWindowEnvironment env;
        env.viewPorts = [this] {
            auto ports = MGDaveRodEditView::defaultPorts();
            ports.defaults = defaults_.get();
            return ports;
        };
        installRawEditWindows(std::move(env));
    }
    void TearDown() override {
        RawEditWindowController::resetForTesting();
        RawEditWindowController::setEnvironment({});
        RawEditorOpenFiles::resetForTesting();
    }

    platform::testing::TestTimeScope time_;
    fs::path dir_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    platform::URL url_;
};

// The editor's top-level window: a child window of the browser when it is a
// sheet, else a window of its own.
QWidget* editorWindow() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->isWindow() && isRawEditorWindow(w)) return w;
    return nullptr;
}

TEST_F(RawEditWindowTest, OpensAsASheetOnTheBrowserAndTheCurveRidesThePanel) {
    QMainWindow browser;
    browser.setWindowTitle("Browser");
    browser.resize(1600, 1000);
    // Left above all other windows (as the full-screen viewer raises it), the
    // browser would cover its editor: it goes back to the normal level.
    browser.setWindowFlag(Qt::WindowStaysOnTopHint);
    browser.show();
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(browser.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_NE(out.find("🪟 finestra rimasta a .screenSaver riportata a .normal: “Browser”"),
              std::string::npos)
        << out;
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    QWidget* window = nullptr;
    for (QWidget* w : browser.findChildren<QWidget*>())
        if (w->isWindow()) window = w;
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->size(), QSize(1552, 952));
    // A sheet cannot be minimised: the window manager shows no such button.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    ToneCurveEditorView* curve = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<ToneCurveEditorView*>(w)) curve = found;
    ASSERT_TRUE(curve);
    MGDaveRodEditView& view = editor->editView();
    QWidget* clip = curve->parentWidget();
    // At the top of the panel the curve lies below the viewport: hidden.
    const MGRawLayout top = view.currentLayout();
    ASSERT_GT(top.curveRect.top, top.scrollRect.bottom);
    EXPECT_FALSE(clip->isVisible());
    // Scrolled to it, the widget sits on the panel's curve frame.
    view.setPanelScroll(top.curveRect.top - top.scrollRect.top - 20);
    time_.runUntilIdle();
    const MGRect c = view.currentLayout().curveRect;
    ASSERT_GE(c.top, top.scrollRect.top);
    EXPECT_TRUE(clip->isVisible());
    const auto point = [](float v) { return int(std::lround(v)); };
    EXPECT_EQ(curve->mapTo(window, QPoint(0, 0)), QPoint(point(c.left), point(c.top)));
    EXPECT_EQ(curve->size(), QSize(point(c.right) - point(c.left), point(c.bottom) - point(c.top)));

    // A bypassed tone-curve section dims its curve; back on, it is full again.
    EXPECT_DOUBLE_EQ(curve->opacity(), 1.0);
    view.handleEvent([&] { view.toggleSectionBypass(2); });
    time_.runUntilIdle();
    EXPECT_DOUBLE_EQ(curve->opacity(), 0.45);
    view.handleEvent([&] { view.toggleSectionBypass(2); });
    time_.runUntilIdle();
    EXPECT_DOUBLE_EQ(curve->opacity(), 1.0);

    window->close();
    time_.runUntilIdle();
    EXPECT_FALSE(RawEditWindowController::editorFor(url_));
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(url_));
    // The closed sheet no longer blocks the browser.
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

// Without a browser to be a sheet on, the editor is a front window of its
// own, and brings itself forward once more after the events queued when it
// opened or was asked for again: a window left above all others meanwhile
// goes back to normal.
TEST_F(RawEditWindowTest, AFrontEditorBringsItselfForwardOnceMore) {
    RawEditWindowController::open(url_);
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    QWidget stray;
    stray.setWindowTitle("Viewer");
    stray.setWindowFlag(Qt::WindowStaysOnTopHint);
    stray.show();
    time_.runUntilIdle();
    EXPECT_FALSE(stray.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Asked for again while shown (the viewer, without a title bar, hosts
    // no sheet), it does all of it once more.
    stray.hide();
    stray.setWindowFlag(Qt::FramelessWindowHint);
    stray.show();
    RawEditWindowController::open(url_);
    stray.setWindowFlag(Qt::WindowStaysOnTopHint);
    stray.show();
    time_.runUntilIdle();
    EXPECT_FALSE(stray.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(editorWindow()->parentWidget(), nullptr);
    editor->window().close();
    time_.runUntilIdle();
}

// The colour depth is read again when the program becomes active, when the
// screens change and when the window's screen changes its resolution (and so
// its scale), as when the window changes screens; a front window that became
// a sheet still follows its screen.
TEST_F(RawEditWindowTest, ColourDepthIsReadAgainWhenTheProgramBecomesActive) {
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    MGDaveRodEditView& view = editor->editView();
    const bool depth = view.model().deepColorRequested;
    QMainWindow browser;
    auto windowScreen = [] { return editorWindow()->windowHandle()->screen(); };
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "front window");
        if (sheet) {
            browser.show();
            RawEditWindowController::open(url_);
            time_.runUntilIdle();
            ASSERT_EQ(editorWindow()->parentWidget(), &browser);
        }
        for (const auto& announce : std::vector<std::function<void()>>{
                 [] { Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive); },
                 [] { Q_EMIT qApp->primaryScreenChanged(QGuiApplication::primaryScreen()); },
                 [] {
                     QScreen* screen = QGuiApplication::screens().back();
                     Q_EMIT screen->geometryChanged(screen->geometry());
                 },
                 [&] { Q_EMIT windowScreen()->logicalDotsPerInchChanged(192); },
                 [&] { Q_EMIT windowScreen()->physicalDotsPerInchChanged(220); },
                 [&] { Q_EMIT editorWindow()->windowHandle()->screenChanged(windowScreen()); }}) {
            view.setDeepColorEnabled(!depth);
            announce();
            time_.runUntilIdle();
            EXPECT_EQ(view.model().deepColorRequested, depth);
        }
    }
    editor->window().close();
    time_.runUntilIdle();
}

// An editor shown as a front window becomes a sheet on the browser once the
// browser is shown and the editor is asked for again; a sheet whose browser
// is gone stands on its own again. Closed, neither blocks the browser. A
// window without a title bar never hosts it.
TEST_F(RawEditWindowTest, AFrontEditorBecomesASheetOnceTheBrowserIsShown) {
    QMainWindow untitled(nullptr, Qt::FramelessWindowHint);
    untitled.show();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    QWidget* window = editorWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isVisible());
    ASSERT_EQ(window->parentWidget(), nullptr);

    untitled.hide();
    QMainWindow browser;
    browser.resize(1600, 1000);
    browser.show();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    EXPECT_EQ(window->parentWidget(), &browser);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->size(), QSize(1552, 952));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(dynamic_cast<RawEditWidget*>(window->focusWidget()));
    // Asked for again as a sheet, it stays one.
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    EXPECT_EQ(window->parentWidget(), &browser);
    EXPECT_EQ(window->size(), QSize(1552, 952));

    browser.hide();
    window->hide();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::NonModal);

    editor->window().close();
    time_.runUntilIdle();
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

// The palettes as the editor tells them its key status.
struct KeyRecorder final : RawEditorPalettes {
    void becameKey(const std::shared_ptr<RawEditorPaletteClient>&) override {
        events.push_back("key");
    }
    void resignedKey(const RawEditorPaletteClient&) override { events.push_back("resigned"); }
    void show(RawEditorPaletteKind, const std::shared_ptr<RawEditorPaletteClient>&) override {}
    void refresh(const RawEditorPaletteClient&) override {}
    void toolChanged(const RawEditorPaletteClient&) override {}
    void detach(const RawEditorPaletteClient&) override {}
    std::vector<std::string> events;
};

// A click in a floating palette leaves the editor key (its palettes stay
// shown); the activation moving on from the palette to another window
// resigns it, and coming back makes it key again.
TEST_F(RawEditWindowTest, APaletteTakingTheActivationLeavesTheEditorKey) {
    auto recorder = std::make_shared<KeyRecorder>();
    auto env = RawEditWindowController::environment();
    env.palettes = recorder;
    RawEditWindowController::setEnvironment(env);
    // The window system's activation arrives as an event of its own.
    const auto settle = [this] {
        time_.runUntilIdle();
        QApplication::processEvents();
    };
    QWidget other(nullptr, Qt::FramelessWindowHint);  // no sheet host
    other.show();
    settle();
    RawEditWindowController::open(url_);
    settle();
    ASSERT_EQ(recorder->events, std::vector<std::string>{"key"});
    QWidget palette(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    palette.setAttribute(Qt::WA_ShowWithoutActivating);
    palette.show();
    struct Step {
        QWidget* activated;
        std::vector<std::string> events;
    };
    for (const Step& step : {Step{&palette, {"key"}}, Step{&other, {"key", "resigned"}},
                             Step{editorWindow(), {"key", "resigned", "key"}}}) {
        step.activated->activateWindow();
        settle();
        EXPECT_EQ(recorder->events, step.events);
    }
    editorWindow()->close();
    time_.runUntilIdle();
}

// The editor's preset menu shows a preset's thumbnail 28 points high.
TEST_F(RawEditWindowTest, ThePresetMenuShowsThumbnails28PointsHigh) {
    ASSERT_TRUE(RawDevelopPresets::savePreset("Red", DevelopPayload{}, testing::solidPNG(30, 60)));
    QMainWindow browser;  // the editor's host, which takes the window with it
    browser.show();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    int side = 0;
    QSize shown;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        side = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
        shown = menu->actions().front()->icon().actualSize(QSize(side, side));
        menu->close();
    });
    editor->showPresetMenu();
    EXPECT_EQ(side, 28);
    EXPECT_EQ(shown, QSize(14, 28));
    editor->window().close();
    time_.runUntilIdle();
    fs::remove_all(RawDevelopPresets::presetsFolder());
}

// Leaving the highlighted preset, with the menu still open, puts the state
// from before the menu back.
TEST_F(RawEditWindowTest, ThePresetPreviewEndsWhenNoEntryIsHighlighted) {
    DevelopPayload bright;
    bright.values[0] = 1.5;
    ASSERT_TRUE(RawDevelopPresets::savePreset("Bright", bright));
    QMainWindow browser;
    browser.show();
    RawEditWindowController::open(url_);
    time_.runUntilIdle();
    auto editor = RawEditWindowController::editorFor(url_);
    ASSERT_TRUE(editor);
    std::vector<double> exposures;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        menu->setActiveAction(menu->actions().front());
        exposures.push_back(editor->editView().model().adjust[0]);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(menu, &leave);
        exposures.push_back(editor->editView().model().adjust[0]);
        menu->close();
    });
    editor->showPresetMenu();
    EXPECT_EQ(exposures, (std::vector<double>{1.5, 0.0}));
    editor->window().close();
    time_.runUntilIdle();
    fs::remove_all(RawDevelopPresets::presetsFolder());
}

// Both name sheets of each editor window: their texts, the field (256 by 24
// points in the main editor, 260 by 24 in the system-engine one) holding the
// suggestion and taking the keys, and the name as entered on Save.
TEST_F(RawEditWindowTest, TheNameSheetsShowTheirTextsAndTheEditorsField) {
    struct Sheet {
        QString title, text, value, placeholder;
        QSize field;
        bool fieldHasFocus = false;
    };
    const auto answer = [](std::optional<QString> entered, Sheet& seen) {
        QTimer::singleShot(0, [entered, &seen] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            auto* field = dialog->findChild<QLineEdit*>();
            seen = {dialog->windowTitle(),
                    dialog->labelText(),
                    dialog->textValue(),
                    field ? field->placeholderText() : QString(),
                    field ? field->size() : QSize(),
                    field && dialog->focusWidget() == field};
            if (entered) {
                dialog->setTextValue(*entered);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
    };
    QMainWindow browser;
    browser.show();
    for (const auto& traits : kEditorVariants) {
        SCOPED_TRACE(std::string(traits.viewTypeName));
        if (traits.variant == EditorVariant::systemEngine)
            SystemEngineEditWindowController::open(url_);
        else
            RawEditWindowController::open(url_);
        time_.runUntilIdle();
        auto editor = traits.variant == EditorVariant::systemEngine
                          ? SystemEngineEditWindowController::editorFor(url_)
                          : RawEditWindowController::editorFor(url_);
        ASSERT_TRUE(editor);
        const QSize field(traits.variant == EditorVariant::systemEngine ? 260 : 256, 24);

        struct Case {
            std::optional<std::string> (RawEditWindowPort::*ask)(const std::string&);
            const char *suggested, *title, *text;
            std::optional<QString> entered;
            std::optional<std::string> answered;
        };
        const Case cases[] = {
            {&RawEditWindowPort::askPresetName, "grey", "Save preset",
             "The current develop settings are saved under this name. A preset with the same "
             "name is replaced.",
             std::nullopt, std::nullopt},
            {&RawEditWindowPort::askOFXPresetName, "Gain 1", "Save plugin preset",
             "The plugin's current parameters are saved under this name. A preset with the "
             "same name is replaced.",
             QString("  Gain 2 "), "  Gain 2 "},
        };
        for (const Case& c : cases) {
            Sheet seen;
            answer(c.entered, seen);
            EXPECT_EQ((editor->window().*c.ask)(c.suggested), c.answered) << c.title;
            EXPECT_EQ(seen.title, c.title);
            EXPECT_EQ(seen.text, c.text);
            EXPECT_EQ(seen.value, c.suggested);
            EXPECT_EQ(seen.placeholder, "Preset name");
            EXPECT_EQ(seen.field, field) << c.title;
            EXPECT_TRUE(seen.fieldHasFocus) << c.title;
        }
        editor->window().close();
        time_.runUntilIdle();
    }
}

// The system-engine window on a real file: the engine's develop on screen
// with the file's name in the header and no decoding text left; both
// editors' windows are editor windows, the browser is not. A PNG of it goes
// to $QM_EDITOR_SHOTS when set.
class SystemEngineWindowTest : public RawEditWindowTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(SystemEngineWindowTest, ShowsTheDevelopedFileAndCountsAsAnEditorWindow) {
    platform::URL file = url_;
    if (std::string(GetParam()) == "cr2") {
        const fs::path fixture = "/usr/share/doc/rawtran/IMG_5952.CR2";
        if (!fs::exists(fixture)) GTEST_SKIP() << "no " << fixture;
        fs::copy_file(fixture, dir_ / "IMG_5952.CR2");
        file = platform::URL::fileURL((dir_ / "IMG_5952.CR2").string());
    }
    QMainWindow browser;
    browser.resize(1600, 1000);
    browser.show();
    SystemEngineEditWindowController::open(file);
    auto editor = SystemEngineEditWindowController::editorFor(file);
    ASSERT_TRUE(editor);
    const RawEditorModel& m = editor->editView().model();
    for (int turn = 0; turn < 200 && (!m.fullRaster || !m.status.empty()); ++turn)
        time_.runUntilIdle();
    ASSERT_TRUE(m.fullRaster);
    EXPECT_EQ(m.status, "");
    EXPECT_EQ(editor->editView().variant(), EditorVariant::systemEngine);
    EXPECT_EQ(editor->editView().refreshEditState().fileName, file.lastPathComponent());

    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != &browser && isRawEditorWindow(w)) window = w;
    for (QWidget* w : browser.findChildren<QWidget*>())
        if (w->isWindow() && isRawEditorWindow(w)) window = w;
    ASSERT_TRUE(window);
    EXPECT_FALSE(isRawEditorWindow(&browser));
    EXPECT_FALSE(isRawEditorWindow(nullptr));
    if (const char* shots = std::getenv("QM_EDITOR_SHOTS")) {
        fs::create_directories(shots);
        const std::string png =
            (fs::path(shots) / ("system-engine-" + std::string(GetParam()) + ".png")).string();
        EXPECT_TRUE(window->grab().save(QString::fromStdString(png), "PNG")) << png;
    }

    const platform::URL other = platform::URL::fileURL((dir_ / "other.dng").string());
    fs::copy_file(url_.path(), other.path());
    RawEditWindowController::open(other);
    time_.runUntilIdle();
    int editorWindows = 0;
    for (QWidget* w : QApplication::allWidgets())
        editorWindows += w->isWindow() && isRawEditorWindow(w);
    EXPECT_EQ(editorWindows, 2);
    RawEditWindowController::closeAllEditors();
    time_.runUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(Files, SystemEngineWindowTest, ::testing::Values("dng", "cr2"));

}  // namespace
}  // namespace cameraraw

/*
 * The tests put real top-level widgets through show, hide, resize and hand-sent events, then read
 * the effect back from the widget's geometry, its visibility or its close-button flag. A
 * QtProbeWindow on the same widget serves as the test's own hand: it undoes what a probe did, so
 * that the next event shows whether the probe acts again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <memory>

#include "app/shell/ui/MainWindowProbes.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

class QtMainWindowProbesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::qt::ensureTestApplication(); }
    static QRect visibleFrame() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(QtMainWindowProbesTest, MaximizedProbeFitsTheShownWindowOnce) {
    QWidget window;
    window.resize(300, 200);
    auto* probe = new MainWindowMaximizedProbe(&window);
    EXPECT_FALSE(probe->applied());  // not shown yet
    window.show();
    EXPECT_TRUE(probe->applied());
    EXPECT_EQ(window.frameGeometry(), visibleFrame());

    // A size unlike the available geometry makes a second fit on the next show visible.
    window.resize(300, 200);
    window.hide();
    window.show();
    EXPECT_EQ(window.size(), QSize(300, 200));  // once only
}

TEST_F(QtMainWindowProbesTest, MaximizedProbeLeavesAFullScreenWindowAlone) {
    QWidget window;
    window.resize(300, 200);
    window.setWindowState(Qt::WindowFullScreen);
    window.show();
    QtProbeWindow adapter(&window);
    ASSERT_TRUE(adapter.isFullScreen());
    // The window is already full screen when the probe arrives, so applied() must turn true
    // without a change of geometry.
    const QRect before = window.geometry();
    auto* probe = new MainWindowMaximizedProbe(&window);
    probe->show();
    EXPECT_TRUE(probe->applied());
    EXPECT_EQ(window.geometry(), before);
}

TEST_F(QtMainWindowProbesTest, NotClosableProbeKeepsTheCloseButtonAway) {
    QWidget window;
    window.show();
    QtProbeWindow adapter(&window);
    ASSERT_TRUE(adapter.isClosable());
    auto* probe = new MainWindowNotClosableProbe(&window);
    EXPECT_EQ(probe->watchedWindow(), &window);
    EXPECT_FALSE(adapter.isClosable());
    EXPECT_TRUE(window.isVisible());  // shown again after the flags changed

    // The button is given back by hand; sendEvent delivers at once, so the check can follow
    // directly.
    adapter.setClosable(true);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    EXPECT_FALSE(adapter.isClosable());

    adapter.setClosable(true);
    // The event carries the old state: full screen here, while the window itself is not.
    QWindowStateChangeEvent leftFullScreen(Qt::WindowFullScreen);
    QApplication::sendEvent(&window, &leftFullScreen);
    EXPECT_FALSE(adapter.isClosable());

    probe->setParent(nullptr);
    EXPECT_EQ(probe->watchedWindow(), nullptr);
    adapter.setClosable(true);
    QApplication::sendEvent(&window, &activate);
    EXPECT_TRUE(adapter.isClosable());  // no longer watched
    // Without a parent the probe has no owner left to delete it.
    delete probe;

    new MainWindowNotClosableProbe(&window);
    EXPECT_FALSE(adapter.isClosable());
    restoreCloseButtons();
    EXPECT_TRUE(adapter.isClosable());
}

TEST_F(QtMainWindowProbesTest, ReopenBringsBackTheWindowWithoutCloseButton) {
    QWidget other;
    other.show();
    QWidget main;
    main.show();
    // The other window stays visible and closable, so the hidden one has to be found by its
    // missing button.
    QtProbeWindow(&main).setClosable(false);
    main.hide();
    EXPECT_TRUE(reopenMainWindow());
    EXPECT_TRUE(main.isVisible());
    restoreCloseButtons();
}

}  // namespace
}  // namespace quillmarsh

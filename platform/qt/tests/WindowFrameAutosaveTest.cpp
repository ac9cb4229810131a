#include "platform/qt/WindowFrameAutosave.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <memory>

#include "platform/WindowFrame.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform::qt {
namespace {

struct WindowFrameAutosaveTest : ::testing::Test {
    UserDefaults defaults{platform::testing::makeScratchFolder("window-frames") / "defaults.json"};
    const std::string key = windowFrameKey("TestWindow");
    void SetUp() override { ensureTestApplication(); }
};

TEST_F(WindowFrameAutosaveTest, MovesAndResizesAreSavedOncePerTurnAndRestoredOnReopen) {
    int writes = 0;
    auto watching = defaults.observe(key, [&](const auto&) { ++writes; });
    {
        QWidget window;
        EXPECT_FALSE(autosaveWindowFrame(window, "TestWindow", defaults));
        window.setGeometry(10, 10, 300, 200);
        QCoreApplication::processEvents();
        EXPECT_FALSE(defaults.object(key)) << "nothing is saved before the window shows";
        window.show();
        QCoreApplication::processEvents();
        writes = 0;
        window.move(40, 50);
        window.resize(320, 210);
        window.setGeometry(60, 70, 320, 210);
        QCoreApplication::processEvents();
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(defaults.stringForKey(key), windowFrameText({60, 70, 320, 210}));
        // A change still pending when the window closes is not lost.
        window.resize(330, 220);
        window.close();
        EXPECT_EQ(defaults.stringForKey(key), windowFrameText({60, 70, 330, 220}));
    }
    QWidget again;
    again.resize(100, 100);
    EXPECT_TRUE(autosaveWindowFrame(again, "TestWindow", defaults));
    EXPECT_EQ(again.geometry(), QRect(60, 70, 330, 220));
}

TEST_F(WindowFrameAutosaveTest, AFrameOffEveryScreenOrUnreadableLeavesTheWindowAlone) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const std::string& text :
         {windowFrameText({double(screen.right() + 500), 0, 300, 200}), std::string("garbage")}) {
        defaults.set(key, Value(text));
        QWidget window;
        window.setGeometry(5, 6, 300, 200);
        EXPECT_FALSE(autosaveWindowFrame(window, "TestWindow", defaults)) << text;
        EXPECT_EQ(window.geometry(), QRect(5, 6, 300, 200)) << text;
    }
    // Larger than the screen: made to fit it.
    defaults.set(key, Value(windowFrameText({0, 0, double(screen.width() + 400),
                                             double(screen.height() + 300)})));
    QWidget window;
    EXPECT_TRUE(autosaveWindowFrame(window, "TestWindow", defaults));
    EXPECT_EQ(window.geometry(), screen);
}

}  // namespace
}  // namespace platform::qt

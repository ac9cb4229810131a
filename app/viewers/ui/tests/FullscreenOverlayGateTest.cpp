#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/viewers/ui/FullscreenCanvas.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

using platform::URL;

TEST(FullscreenOverlayGate, PagesThroughTheListAndClosesOnItsKeys) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen");
    std::vector<ImageFile> images;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QString::fromStdString((root / name).string())));
        images.push_back(imageFile((root / name).string()));
    }
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onClose = [&] { ++closes; };
        gate.setImages(images);
        gate.resize(200, 100);
        gate.show();
        EXPECT_FALSE(gate.shownImage());
        EXPECT_TRUE(gate.picture().isNull());

        selection->selectImage(images[1].url);
        time.runUntilIdle();
        ASSERT_TRUE(gate.shownImage());
        EXPECT_EQ(gate.shownImage()->id, images[1].id);
        ASSERT_FALSE(gate.picture().isNull());
        EXPECT_EQ(QColor(gate.picture().pixel(5, 5)), QColor(Qt::green));

        auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(&gate, &event);
            time.runUntilIdle();
        };
        // Paging wraps around at both ends.
        const std::vector<std::pair<int, std::size_t>> steps = {{Qt::Key_Right, 2},
                                                                {Qt::Key_Right, 0},
                                                                {Qt::Key_Left, 2},
                                                                {Qt::Key_Left, 1},
                                                                {Qt::Key_Left, 0}};
        for (const auto& [key, expected] : steps) {
            press(key);
            EXPECT_EQ(selection->selectedImageURL.get(), images[expected].url);
        }
        press(Qt::Key_Up);
        EXPECT_EQ(closes, 0);
        press(Qt::Key_Space);
        press(Qt::Key_Escape, Qt::ShiftModifier);
        press(Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(closes, 3);
        EXPECT_TRUE(gate.isVisible());  // the host hides it
    }
    time.runUntilIdle();
}

TEST(FullscreenOverlayGate, TheEditorOpensOnPhotosAndRefusesVectorDocuments) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-edit");
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((root / "a.png").string())));
    std::ofstream(root / "b.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>)";
    const std::vector<ImageFile> images{imageFile((root / "a.png").string()),
                                        imageFile((root / "b.svg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    std::vector<URL> edited;
    std::vector<std::string> alerts;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onEdit = [&](const URL& url) { edited.push_back(url); };
        gate.onAlert = [&](const std::string& message, const std::string&) {
            alerts.push_back(message);
        };
        gate.setImages(images);
        gate.resize(200, 100);
        gate.show();
        for (const auto& image : images) {
            selection->selectImage(image.url);
            time.runUntilIdle();
            QKeyEvent event(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, "e");
            QApplication::sendEvent(&gate, &event);
            time.runUntilIdle();
        }
    }
    time.runUntilIdle();
    EXPECT_EQ(edited, std::vector<URL>{images[0].url});
    EXPECT_EQ(alerts, std::vector<std::string>{"b.svg is a vector document"});
}

TEST(FullscreenOverlayGate, ItsKeysComeBeforeTheWindowsShortcutsAndEditFollowsTheOpenWithChoice) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-shortcuts");
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((root / "a.png").string())));
    const std::vector<ImageFile> images{imageFile((root / "a.png").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    std::vector<std::string> edits;
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onClose = [&] { ++closes; };
        gate.onEdit = [&](const URL& url) { edits.push_back("editor " + url.lastPathComponent()); };
        gate.onEditTarget = [&](const URL& url) {
            edits.push_back("target " + url.lastPathComponent());
        };
        gate.editButtonTitle = [](const URL&) { return std::string("Edit in Darkroom"); };
        gate.setImages(images);
        gate.resize(300, 120);
        gate.show();
        selection->selectImage(images[0].url);
        time.runUntilIdle();

        struct Case {
            int key;
            Qt::KeyboardModifiers modifiers;
            bool taken;
        };
        const Case cases[] = {
            {Qt::Key_Up, Qt::ControlModifier, true},     // closes, not the enclosing folder
            {Qt::Key_E, Qt::ControlModifier, true},      // the editor, not the menu's item
            {Qt::Key_Left, Qt::ControlModifier, true},   // the previous image, not Back
            {Qt::Key_Equal, Qt::ControlModifier, true},  // zooms in
            {Qt::Key_Z, Qt::ControlModifier, false},     // undo stays the window's
            {Qt::Key_Up, Qt::NoModifier, false},
        };
        for (const auto& c : cases) {
            QKeyEvent event(QEvent::ShortcutOverride, c.key, c.modifiers);
            event.ignore();
            QApplication::sendEvent(&gate, &event);
            EXPECT_EQ(event.isAccepted(), c.taken) << c.key << " " << c.modifiers;
        }

        // The Edit button, at the bottom right, closes and opens the chosen target.
        gate.grab();
        const QPointF button(300 - 18 - 8, 120 - 18 - 8);
        EXPECT_EQ(gate.buttonHelp(button).toStdString(), "Edit in Darkroom (Ctrl+E)");
        EXPECT_TRUE(gate.buttonHelp({10, 10}).isEmpty());
        QMouseEvent press(QEvent::MouseButtonPress, button, gate.mapToGlobal(button),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(gate.canvas(), &press);
        time.runUntilIdle();
        QKeyEvent ctrlE(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, "e");
        QApplication::sendEvent(&gate, &ctrlE);
        time.runUntilIdle();
    }
    time.runUntilIdle();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(edits, (std::vector<std::string>{"target a.png", "editor a.png"}));
}

}  // namespace
}  // namespace quillmarsh

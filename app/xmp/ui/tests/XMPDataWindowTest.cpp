/*
 * Drives the XMP window and its alert with real widgets, over a scratch folder holding one photo
 * and its sidecar. The fixture rebuilds files, language and sidecar memo before each test, so no
 * test depends on another. Windows are opened through showXMPDataWindow and held by QPointer,
 * which turns null once the object is destroyed. Since no event loop runs here, the tests deliver
 * deferred deletions by hand after a close.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <filesystem>
#include <memory>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "app/xmp/ui/XMPDataWindow.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Gives the photo two different packets, an embedded one with a rating and a sidecar with a label,
// so the text on show reveals which source was read.
class XMPDataWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        // The expected strings are English, so the language is pinned instead of being taken from
        // the machine.
        platform::L10n::setLanguage("en");
        // Drops sidecar results remembered from an earlier test before new files are written.
        XMPSidecarManager::clearMemo();
        // Widgets cannot be created before a QApplication exists.
        platform::qt::ensureTestApplication();
        folder = platform::testing::makeScratchFolder("xmp-window-ui");
        platform::testing::writeTinyJPEG(folder / "photo.jpg");
        platform::testing::embedXMPPacket(folder / "photo.jpg",
                                          testing::packet(R"(xmp:Rating="5")"));
        testing::writeFile(folder / "photo.xmp", testing::packet(R"(xmp:Label="Green")"));
        image = URL::fileURL((folder / "photo.jpg").string());
    }
    void TearDown() override { platform::L10n::resetForTesting(); }

    fs::path folder;
    URL image;
};

TEST_F(XMPDataWindowTest, ShowsTheSidecarUnderTheFileNameAndSavesAScreenshot) {
    QPointer<XMPDataWindowController> window = showXMPDataWindow(image);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "XMP Data - photo.jpg");
    EXPECT_EQ(window->size(), QSize(800, 600));

    XMPDataWindowView* view = window->view();
    EXPECT_EQ(view->titleText(), "XMP Metadata");
    EXPECT_EQ(view->fileNameText(), "photo.jpg");
    const QString text = view->xmpText();
    EXPECT_TRUE(text.startsWith("=== XMP Sidecar File: photo.xmp ===\n\n<?xpacket"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(R"(xmp:Label="Green")"));
    EXPECT_FALSE(text.contains(R"(xmp:Rating="5")"));  // the embedded packet is not shown

    // Title over a smaller caption; the text is monospaced and read-only.
    auto labels = view->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // Children are found in creation order, so the first label is the title and the second the
    // file name.
    EXPECT_GT(labels[0]->font().pointSizeF(), labels[1]->font().pointSizeF());
    EXPECT_GE(labels[0]->font().weight(), QFont::DemiBold);
    auto* editor = view->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_TRUE(QFontInfo(editor->font()).fixedPitch());

    const fs::path shotDir = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shotDir);
    const fs::path shot = shotDir / "xmp-data-window.png";
    ASSERT_TRUE(window->grab().save(QString::fromStdString(shot.string())));
    const QImage saved(QString::fromStdString(shot.string()));
    // The expected size scales with the image's pixel ratio; at a ratio of 1 it is 800 by 600
    // pixels.
    EXPECT_EQ(saved.size(), QSize(800, 600) * saved.devicePixelRatio());

    window->close();  // frees itself
    // Closing only posts the deletion, and Qt delivers that event here because its type is named
    // explicitly. Without this line the pointer would still be set at the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(XMPDataWindowTest, EachCommandOpensANewWindow) {
    QPointer<XMPDataWindowController> first = showXMPDataWindow(image);
    QPointer<XMPDataWindowController> second = showXMPDataWindow(image);
    // Both pointers are checked before use, since showXMPDataWindow returns null when it runs the
    // alert instead.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    first->close();
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window stays until the user closes it: Escape in the text, which has
// the focus, leaves it open.
TEST_F(XMPDataWindowTest, EscapeLeavesTheWindowOpen) {
    QPointer<XMPDataWindowController> window = showXMPDataWindow(image);
    ASSERT_TRUE(window);
    auto* text = window->view()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(text);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the editor, so the test needs no real focus. A key the editor ignores
    // travels on to its parent widgets, which is how the window could come to react to it.
    QApplication::sendEvent(text, &escape);
    // Flushes deferred deletions first; otherwise a window that had closed on Escape would still
    // look alive to the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(XMPDataWindowTest, AlertSaysThereIsNoXMPData) {
    // The alert is only built, never run, because exec would wait for a user and block the test.
    const auto alert = makeNoXMPDataAlert();
    EXPECT_EQ(alert->text(), "No XMP Data");
    EXPECT_EQ(alert->informativeText(),
              "This image does not have XMP sidecar file or embedded XMP metadata.");
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    // Asserted rather than expected, since front on an empty list is undefined.
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "OK");
    EXPECT_TRUE(alert->isModal());
}

}  // namespace
}  // namespace quillmarsh

/*
 * Checks how the gallery windows are kept and placed: presenting the same zone name again gives
 * the same window, another zone name gives another, and a reopened window has its last size but
 * stands in the centre. The tests go through the controllers' static functions and the process's
 * standard defaults, so each closes its windows at the end, and the second also removes the stored
 * frames.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WindowFrame.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

// Windows are compared by address, so gallery-A has to stay open while it is presented a second
// time.
TEST(PublishWindowControllerTest, SharedGalleriesHaveOneWindowPerZoneName) {
    platform::qt::ensureTestApplication();
    platform::cloud::CKShareMetadata metadata;
    metadata.zoneID.zoneName = "gallery-A";
    SharedGalleryWindowController::present(metadata);
    QWidget* a = SharedGalleryWindowController::window("gallery-A");
    ASSERT_NE(a, nullptr);
    SharedGalleryWindowController::present(metadata);
    EXPECT_EQ(SharedGalleryWindowController::window("gallery-A"), a);
    metadata.zoneID.zoneName = "gallery-B";
    SharedGalleryWindowController::present(metadata);
    EXPECT_NE(SharedGalleryWindowController::window("gallery-B"), a);

    PublishedGalleriesWindowController::show();
    QWidget* galleries = PublishedGalleriesWindowController::window();
    PublishedGalleriesWindowController::show();
    EXPECT_EQ(PublishedGalleriesWindowController::window(), galleries);

    // Later tests of the process count the windows shown.
    for (QWidget* window : {a, SharedGalleryWindowController::window("gallery-B"), galleries})
        window->close();
}

// Each window, moved and resized, closed and opened again, comes back with the
// size it was left with, centred on the screen like the first one of its name.
TEST(PublishWindowControllerTest, GalleryWindowsReopenCentredWithTheSizeTheyWereLeftWith) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string galleriesKey = platform::windowFrameKey("PublishedGalleriesWindow");
    const std::string sharedKey = platform::windowFrameKey("SharedGalleryWindow");
    // Frames stored earlier would change the first opening, so both keys are cleared before any
    // window is made.
    defaults.removeObject(galleriesKey);
    defaults.removeObject(sharedKey);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Within the width of the window's border.
    auto centred = [&](const QWidget* window) {
        // Manhattan length adds the two offsets: 3 pixels across and 5 down make 8 and still pass.
        return (window->geometry().center() - centre).manhattanLength() <= 8;
    };

    PublishedGalleriesWindowController::show();
    QWidget* galleries = PublishedGalleriesWindowController::window();
    ASSERT_NE(galleries, nullptr);
    EXPECT_TRUE(centred(galleries));
    // The corner at (30, 40) is arbitrary; only the size should return, so the reopened window is
    // checked against the screen's centre and not this position.
    const QRect galleriesFrame(30, 40, 640, 420);
    galleries->setGeometry(galleriesFrame);
    // Lets pending move and resize events arrive before the close. The shared window below is
    // closed without this step to cover the other order.
    QApplication::processEvents();
    galleries->close();
    PublishedGalleriesWindowController::show();
    ASSERT_NE(PublishedGalleriesWindowController::window(), nullptr);
    EXPECT_EQ(PublishedGalleriesWindowController::window()->size(), galleriesFrame.size());
    EXPECT_TRUE(centred(PublishedGalleriesWindowController::window()));
    PublishedGalleriesWindowController::window()->close();

    platform::cloud::CKShareMetadata metadata;
    metadata.zoneID.zoneName = "gallery-frame";
    SharedGalleryWindowController::present(metadata);
    QWidget* shared = SharedGalleryWindowController::window("gallery-frame");
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(centred(shared));
    const QRect sharedFrame(50, 60, 600, 400);
    shared->move(10, 10);
    shared->setGeometry(sharedFrame);
    // Closed before the event loop turns: the size is kept all the same.
    shared->close();
    QApplication::processEvents();
    // The entry must be gone, or the next present() would show the old window and prove nothing
    // about the stored size.
    ASSERT_EQ(SharedGalleryWindowController::window("gallery-frame"), nullptr);
    SharedGalleryWindowController::present(metadata);
    ASSERT_NE(SharedGalleryWindowController::window("gallery-frame"), nullptr);
    EXPECT_EQ(SharedGalleryWindowController::window("gallery-frame")->size(), sharedFrame.size());
    EXPECT_TRUE(centred(SharedGalleryWindowController::window("gallery-frame")));
    SharedGalleryWindowController::window("gallery-frame")->close();

    // The standard defaults outlive this test, so the frames it stored are taken out again.
    defaults.removeObject(galleriesKey);
    defaults.removeObject(sharedKey);
}

}  // namespace
}  // namespace quillmarsh

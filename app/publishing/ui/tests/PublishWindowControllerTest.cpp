#include <gtest/gtest.h>

#include <QApplication>

#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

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

}  // namespace
}  // namespace quillmarsh

#include <gtest/gtest.h>

#include <QApplication>

#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

std::vector<platform::URL> photos(std::initializer_list<const char*> paths) {
    std::vector<platform::URL> urls;
    for (const char* path : paths) urls.push_back(platform::URL::fileURL(path));
    return urls;
}

TEST(PublishWindowControllerTest, OneWindowThatOnlyTheOtherDestinationReplaces) {
    platform::qt::ensureTestApplication();
    PublishWindowController::present({}, PublishDestination::publicWeb);
    EXPECT_EQ(PublishWindowController::current(), nullptr);

    PublishWindowController::present(photos({"/a.jpg", "/b.jpg", "/c.jpg"}),
                                     PublishDestination::publicWeb);
    auto* first = PublishWindowController::current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->window()->windowTitle(), "Publish Photos Online");

    PublishWindowController::present(photos({"/d.jpg"}), PublishDestination::publicWeb);
    EXPECT_EQ(PublishWindowController::current(), first);
    EXPECT_EQ(first->urls().size(), 3u);

    PublishWindowController::present(photos({"/d.jpg"}), PublishDestination::iCloudShare);
    auto* second = PublishWindowController::current();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->destination(), PublishDestination::iCloudShare);
    EXPECT_EQ(second->window()->windowTitle(), "Share Gallery via Cloud");

    second->window()->close();
    EXPECT_EQ(PublishWindowController::current(), nullptr);
}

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

#include <gtest/gtest.h>

#include <filesystem>

#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderParticipantService;
using quillmarsh::SharedFolderSidebarSource;
using quillmarsh::SharedFoldersViewModel;

class SharedFolderSidebarSourceTest : public quillmarsh::sharedfolderstesting::SharedFolderCatalogFixture {};

// The sidebar's model reads the participant service's catalogue, follows its
// change notices, and shows a failed leave in the sharing error's words.
TEST_F(SharedFolderSidebarSourceTest, TheSidebarsSectionsShowTheMirroredCatalogue) {
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto trip = entry("a8000000-0000-4000-8000-000000000001", "Trip");
    auto day = entry("a8000000-0000-4000-8000-000000000002", "Trip/Day 1");
    day.zoneName = trip.zoneName;
    day.displayPath = "Trip/Day 1";
    auto phone = entry("a8000000-0000-4000-8000-000000000003", "Camera", true);
    phone.isFavorite = true;
    phone.deviceName = "Ann's phone";
    file.folders = {day, trip, phone};
    writeCatalog(file);
    std::filesystem::create_directories(shared / "Trip/Day 1");
    SharedFolderParticipantService service;
    service.setCloudPorts({});
    load(service);
    auto model = SharedFoldersViewModel::make(std::make_shared<SharedFolderSidebarSource>(service));
    ASSERT_EQ(model->folders.get().size(), 1u);
    EXPECT_EQ(model->folders.get()[0].displayName, "Trip");
    ASSERT_EQ(model->deviceFolders.get().size(), 1u);
    EXPECT_EQ(model->deviceFolders.get()[0].displayName, "Camera");
    ASSERT_EQ(model->deviceFavorites.get().size(), 1u);
    EXPECT_EQ(model->deviceFavorites.get()[0].name, "Ann's phone");
    ASSERT_EQ(model->deviceFavorites.get()[0].folders.size(), 1u);
    EXPECT_EQ(model->deviceFavorites.get()[0].folders[0].displayName, "Camera");

    // Hiding goes through the service and comes back with its notice.
    model->participants().setSidebarHidden(true, {trip.treeKey()});
    time.runUntilIdle();
    EXPECT_TRUE(model->folders.get().empty());
    EXPECT_TRUE(std::filesystem::exists(shared / "Trip/Day 1"));

    // No container: leaving says that sync is off, and stops there.
    bool done = false;
    model->stopParticipating({trip, day}, [&] { done = true; });
    time.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(model->lastError.get(), "Cloud library sync is off, so there is nothing to share yet.");
}

TEST(SharedFolderLeaveErrorText, SaysWhyInTheSharingErrorsWordsOrTheServers) {
    using Error = SharedFolderParticipantService::LeaveShareError;
    auto refused = platform::cloud::CloudError::make(platform::cloud::CloudErrorCode::networkFailure);
    refused.description = "The network went away.";
    EXPECT_EQ(quillmarsh::leaveShareErrorText({Error::Kind::notShared, {}}), "This folder isn't shared.");
    EXPECT_EQ(quillmarsh::leaveShareErrorText({Error::Kind::cloud, refused}), "The network went away.");
}

}  // namespace

#include <gtest/gtest.h>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using sidebartesting::FakeSharedFolderParticipants;
using sidebartesting::mirroredEntry;

TEST(SharedFoldersViewModelTest, EveryChangeNoticeReloadsTheThreeListsWhole) {
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    auto service = std::make_shared<FakeSharedFolderParticipants>();
    auto model = SharedFoldersViewModel::make(service, center);
    EXPECT_TRUE(model->folders.get().empty());
    EXPECT_TRUE(model->deviceFolders.get().empty());
    EXPECT_TRUE(model->zelkoLibraries.get().empty());

    service->shared = {mirroredEntry("Beach", 1)};
    center.post(SharedFoldersChanged{});
    service->devices = {mirroredEntry("Phone", 2)};
    service->libraries = {sidebartesting::zelkoTestLibrary("dev-1", "Main")};
    center.post(SharedFoldersChanged{});
    service->reads = 0;
    time.runUntilIdle();
    EXPECT_EQ(service->reads, 4) << "two notices, two full reloads";
    EXPECT_EQ(model->folders.get(), service->shared);
    EXPECT_EQ(model->deviceFolders.get(), service->devices);
    EXPECT_EQ(model->zelkoLibraries.get(), service->libraries);

    // A released model is never touched by a late notice.
    center.post(SharedFoldersChanged{});
    model.reset();
    time.runUntilIdle();
    EXPECT_EQ(service->reads, 4);
}

TEST(SharedFoldersViewModelTest, LeavingStopsAtTheFirstFailureAndKeepsItsText) {
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    auto service = std::make_shared<FakeSharedFolderParticipants>();
    auto model = SharedFoldersViewModel::make(service, center);

    model->lastError.set("old");
    model->stopParticipating({});
    time.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "old") << "an empty list changes nothing";

    service->leaveErrors["B"] = "The share could not be left.";
    bool done = false;
    model->stopParticipating({mirroredEntry("A", 1), mirroredEntry("B", 2), mirroredEntry("C", 3)},
                             [&] { done = true; });
    time.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(service->leaveAttempts, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(model->lastError.get(), "The share could not be left.");

    model->stopParticipating({mirroredEntry("C", 3)});
    time.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), std::nullopt) << "a later success clears it";
}

TEST(SharedFoldersViewModelTest, CountTextOfAMirroredFolder) {
    struct Case {
        std::size_t assets, downloaded;
        std::optional<int> declared;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 120, "120"}, {0, 0, std::nullopt, "0"}, {0, 0, 0, "0"},
        {10, 3, 50, "3/10"}, {10, 10, std::nullopt, "10"}, {26, 11, std::nullopt, "11/26"},
    };
    for (const auto& c : cases) {
        SharedFolderEntry entry;
        entry.assetCount = c.assets;
        entry.downloadedPreviewCount = c.downloaded;
        entry.declaredPhotoCount = c.declared;
        EXPECT_EQ(sidebarCountText(entry), c.text) << c.assets << " " << c.downloaded;
    }
}

}  // namespace
}  // namespace quillmarsh

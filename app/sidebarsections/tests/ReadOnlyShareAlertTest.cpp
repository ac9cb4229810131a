#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "app/xmp/XMPWriteGuard.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class ReadOnlyShareAlertTest : public ::testing::Test {
protected:
    void SetUp() override { XMPWriteGuard::setReadOnlyRoots({"/shares/Anna", "/shares/Ben"}); }
    void TearDown() override {
        XMPWriteGuard::resetForTesting();
        setReadOnlyShareAlertPresenter({});
    }
};

TEST_F(ReadOnlyShareAlertTest, NamesTheFirstReadOnlyPhotosFolderAndTheAction) {
    const std::vector<URL> mixed{URL::fileURL("/photos/own.jpg"),
                                 URL::fileURL("/shares/Ben/Beach/b.jpg"),
                                 URL::fileURL("/shares/Anna/Trip/a.jpg")};
    const auto alert = readOnlyShareAlert(mixed, "rating");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "This folder is shared with you as read-only");
    EXPECT_EQ(alert->body,
              "“Beach” can't be changed here (rating). Ask the person who shared the folder for "
              "editing access.");
    EXPECT_EQ(alert->button, "OK");
    EXPECT_FALSE(readOnlyShareAlert({}, "rating"));
    EXPECT_FALSE(readOnlyShareAlert({URL::fileURL("/photos/own.jpg")}, "rating"));
}

TEST_F(ReadOnlyShareAlertTest, ShowsItOnceAndTellsTheCallerToStop) {
    std::vector<std::string> shown;
    setReadOnlyShareAlertPresenter(
        [&](const ReadOnlyShareAlert& alert) { shown.push_back(alert.body); });
    EXPECT_FALSE(presentReadOnlyShareAlert({URL::fileURL("/photos/own.jpg")}, "XMP reset"));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(presentReadOnlyShareAlert(
        {URL::fileURL("/shares/Anna/Trip/a.jpg"), URL::fileURL("/shares/Anna/Trip/b.jpg")},
        "XMP reset"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("(XMP reset)"), std::string::npos);

    setReadOnlyShareAlertPresenter({});
    EXPECT_TRUE(presentReadOnlyShareAlert({URL::fileURL("/shares/Anna/a.jpg")}, "rotation"))
        << "without a window the gesture still stops";
}

}  // namespace
}  // namespace quillmarsh

#include <optional>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

TEST(PreviewAlertTest, OncePerMirroredFolderWithTheTextOfItsOrigin) {
    platform::testing::TestTimeScope time;
    auto service = std::make_shared<sidebartesting::FakeSharedFolderParticipants>();
    auto byAnna = sidebartesting::mirroredEntry("Beach", 1);
    byAnna.ownerDisplayName = "Anna";
    byAnna.localURL = platform::URL::fileURL("/m/Shared/Beach");
    auto unnamed = sidebartesting::mirroredEntry("Hills", 2);
    unnamed.ownerDisplayName = "";
    unnamed.localURL = platform::URL::fileURL("/m/Shared/Hills");
    auto phone = sidebartesting::mirroredEntry("Camera", 3);
    phone.deviceID = "phone";
    phone.ownerDisplayName = "Me";
    phone.localURL = platform::URL::fileURL("/m/Devices/Camera");
    auto library = sidebartesting::mirroredEntry("2024", 4);
    library.deviceID = "mac";
    library.libraryID = "L1";
    library.localURL = platform::URL::fileURL("/m/Devices/2024");
    auto sameMac = sidebartesting::mirroredEntry("Other", 5);
    sameMac.deviceID = "mac";
    sameMac.localURL = platform::URL::fileURL("/m/Devices/Other");
    service->catalogue = {byAnna, unnamed, phone, library, sameMac};

    std::vector<ReadOnlyShareAlert> shown;
    PreviewAlertGate gate(service, [&](const ReadOnlyShareAlert& alert) { shown.push_back(alert); });
    EXPECT_TRUE(gate.presentIfNeeded(platform::URL::fileURL("/m/Shared/Beach/a.jpg")));
    EXPECT_FALSE(gate.presentIfNeeded(platform::URL::fileURL("/m/Shared/Beach/b.jpg")));
    EXPECT_FALSE(gate.presentIfNeeded(platform::URL::fileURL("/photos/own.jpg")));
    for (const char* file : {"/m/Shared/Hills/a.jpg", "/m/Devices/Camera/a.jpg",
                             "/m/Devices/2024/a.jpg", "/m/Devices/Other/a.jpg"})
        EXPECT_TRUE(gate.presentIfNeeded(platform::URL::fileURL(file))) << file;
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].title, "Shared with you by Anna — you're working on a preview");
    EXPECT_TRUE(shown[0].body.starts_with("The photos in a folder shared with you"));
    EXPECT_EQ(shown[1].title, "You're working on a preview");
    EXPECT_EQ(shown[2].title, "You're working on a preview") << "a device folder names no owner";
    EXPECT_TRUE(shown[2].body.starts_with("The photos in a folder uploaded from a phone"));
    EXPECT_TRUE(shown[3].body.starts_with("The photos of a Zelko library"));
    EXPECT_TRUE(
        shown[3].body.ends_with("(Zelko must be open with “Sync this library with the "
                                "cloud” on)."))
        << shown[3].body;
    EXPECT_TRUE(shown[4].body.starts_with("The photos of a Zelko library"))
        << "the device key is a Zelko library's";
    EXPECT_EQ(shown[4].button, "OK");
}

// The editor may ask from a worker: the alert still runs on the main thread
// and the worker waits for it.
TEST(PreviewAlertTest, ACallFromAnotherThreadShowsTheAlertOnTheMainThread) {
    platform::testing::TestTimeScope time;
    auto service = std::make_shared<sidebartesting::FakeSharedFolderParticipants>();
    auto beach = sidebartesting::mirroredEntry("Beach", 1);
    beach.localURL = platform::URL::fileURL("/m/Shared/Beach");
    service->catalogue = {beach};
    std::vector<bool> onMain;
    PreviewAlertGate gate(service, [&](const ReadOnlyShareAlert&) {
        onMain.push_back(platform::DispatchQueue::isMainThread());
    });
    std::optional<bool> answered;
    platform::DispatchQueue worker("test.previewAlert");
    worker.async(
        [&] { answered = gate.presentIfNeeded(platform::URL::fileURL("/m/Shared/Beach/a.jpg")); });
    time.runUntilIdle();
    EXPECT_EQ(answered, true);
    EXPECT_EQ(onMain, std::vector<bool>{true});
}

}  // namespace
}  // namespace quillmarsh

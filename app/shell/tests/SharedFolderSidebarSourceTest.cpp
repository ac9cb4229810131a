/*
 * Drives the sidebar's shared sections from end to end: a catalogue written to disk is loaded into
 * a participant service, a sidebar source wraps that service, and the view model built on the
 * source is what the checks read. Changes go the other way, from the model or the window's
 * selection into the service, and the tests run the main loop until it is idle before they look at
 * the model again. The service gets empty cloud ports, so a leave ends in the syncUnavailable
 * error. The last test checks error wording alone and needs none of these objects.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/sharing/FolderShareError.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "platform/AlertSound.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::FolderShareError;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderParticipantService;
using quillmarsh::SharedFolderSidebarSource;
using quillmarsh::SharedFoldersViewModel;

class SharedFolderSidebarSourceTest : public quillmarsh::sharedfolderstesting::SharedFolderCatalogFixture {};

// The sidebar's model reads the participant service's catalogue, follows its
// change notices, and shows a failed leave in the sharing error's words.
TEST_F(SharedFolderSidebarSourceTest, TheSidebarsSectionsShowTheMirroredCatalogue) {
    // Declared ahead of the service and the model, so it is destroyed after them and covers their
    // whole life.
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto trip = entry("a8000000-0000-4000-8000-000000000001", "Trip");
    auto day = entry("a8000000-0000-4000-8000-000000000002", "Trip/Day 1");
    // Day 1 shares Trip's zone and lies under its path, so it gets no row of its own: the three
    // entries give one folder row and one device row.
    day.zoneName = trip.zoneName;
    day.displayPath = "Trip/Day 1";
    auto phone = entry("a8000000-0000-4000-8000-000000000003", "Camera", true);
    phone.isFavorite = true;
    phone.deviceName = "Ann's phone";
    // The child stands before its parent, so the single Trip row does not depend on the parent
    // coming first.
    file.folders = {day, trip, phone};
    writeCatalog(file);
    // On disk as well, so that the check after hiding can tell a hidden row from a deleted folder.
    std::filesystem::create_directories(shared / "Trip/Day 1");
    SharedFolderParticipantService service;
    service.setCloudPorts({});
    load(service);
    auto model = SharedFoldersViewModel::make(std::make_shared<SharedFolderSidebarSource>(service));
    ASSERT_EQ(model->folders.get().size(), 1u);
    EXPECT_EQ(model->folders.get()[0].displayName, "Trip");
    ASSERT_EQ(model->deviceFolders.get().size(), 1u);
    EXPECT_EQ(model->deviceFolders.get()[0].displayName, "Camera");

    // Hiding goes through the service and comes back with its notice.
    model->participants().setSidebarHidden(true, {trip.treeKey()});
    time.runUntilIdle();
    // Trip's key alone empties the section: Day 1 does not move up into its parent's place.
    EXPECT_TRUE(model->folders.get().empty());
    EXPECT_TRUE(std::filesystem::exists(shared / "Trip/Day 1"));

    // No container: leaving says that sync is off, and stops there.
    bool done = false;
    // The callback runs although the leave fails, so done means finished and not succeeded; the
    // outcome is in lastError.
    model->stopParticipating({trip, day}, [&] { done = true; });
    time.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(model->lastError.get(),
              FolderShareError::of(FolderShareError::Kind::syncUnavailable).description());
}

// Confirms every question and records it.
class AgreeingSidebarAlerts : public quillmarsh::SidebarAlerts {
public:
    std::vector<std::string> asked;
    bool confirm(const quillmarsh::SidebarConfirmation& confirmation) override {
        asked.push_back(confirmation.message);
        return true;
    }
    // There is no answer to give here, so the folder's path joins the same list and counts as one
    // more question.
    void confirmStopSharing(const platform::URL& folder) override { asked.push_back(folder.path()); }
};

// The window's selection of the shared sections: Delete removes the selected
// row through the participant service, with an undo step for hiding; Escape
// clears it; with nothing selected the key sounds the alert.
TEST_F(SharedFolderSidebarSourceTest, TheSelectedRowIsRemovedThroughTheParticipantService) {
    using quillmarsh::SidebarKey;
    using quillmarsh::SidebarNode;
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto trip = entry("a8000000-0000-4000-8000-000000000001", "Trip");
    auto phone = entry("a8000000-0000-4000-8000-000000000003", "Camera", true);
    phone.deviceName = "Ann's phone";
    file.folders = {trip, phone};
    writeCatalog(file);
    SharedFolderParticipantService service;
    service.setCloudPorts({});
    load(service);
    auto model = SharedFoldersViewModel::make(std::make_shared<SharedFolderSidebarSource>(service));
    auto alerts = std::make_shared<AgreeingSidebarAlerts>();
    auto undo = std::make_shared<platform::UndoManager>();
    // BrowserUndo is shared by the whole process, so the provider is taken out again at the end of
    // the test, as is the sound player, which refers to the local beeps.
    quillmarsh::BrowserUndo::shared().setUndoManagerProvider([undo] { return undo; });
    int beeps = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    auto selection = quillmarsh::makeSidebarSelection(model, alerts);

    // With no selection the key still counts as handled, but it asks nothing: the first question
    // is counted only after the next Delete.
    EXPECT_EQ(selection->handleKey(SidebarKey::backspace, {}), quillmarsh::SidebarKeyOutcome::handled);
    EXPECT_EQ(beeps, 1);

    // Remove from Sidebar: hidden in the catalogue, back with undo.
    selection->select(SidebarNode::deviceFolder(phone.folderID));
    selection->handleKey(SidebarKey::deleteForward, {});
    time.runUntilIdle();
    ASSERT_EQ(alerts->asked.size(), 1u);
    EXPECT_TRUE(model->deviceFolders.get().empty());
    // A second source, built straight on the service, sees no row either, so the hiding reached
    // the service and not just this model.
    EXPECT_TRUE(SharedFolderSidebarSource(service).visibleFolders(true).empty());
    EXPECT_FALSE(selection->selected.get());
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    time.runUntilIdle();
    EXPECT_EQ(model->deviceFolders.get().size(), 1u);

    // Stop Participating: the service is asked to leave (here it cannot).
    selection->select(SidebarNode::sharedFolder(trip.folderID));
    // Escape answers focusGrid instead of handled and drops the selection, so Trip is selected
    // anew before Delete.
    EXPECT_EQ(selection->handleKey(SidebarKey::escape, {}), quillmarsh::SidebarKeyOutcome::focusGrid);
    EXPECT_FALSE(selection->selected.get());
    selection->select(SidebarNode::sharedFolder(trip.folderID));
    selection->handleKey(SidebarKey::backspace, {});
    time.runUntilIdle();
    // One question for Camera and one for Trip; neither Escape nor the undo asked anything.
    EXPECT_EQ(alerts->asked.size(), 2u);
    EXPECT_EQ(model->lastError.get(),
              FolderShareError::of(FolderShareError::Kind::syncUnavailable).description());
    EXPECT_EQ(beeps, 1);
    platform::setAlertSoundPlayer({});
    quillmarsh::BrowserUndo::shared().setUndoManagerProvider({});
}

// The notShared kind has a fixed sentence and needs no cloud error, while the cloud kind passes on
// the description of the error it carries.
TEST(SharedFolderLeaveErrorText, SaysWhyInTheSharingErrorsWordsOrTheServers) {
    using Error = SharedFolderParticipantService::LeaveShareError;
    auto refused = platform::cloud::CloudError::make(platform::cloud::CloudErrorCode::networkFailure);
    refused.description = "The network went away.";
    EXPECT_EQ(quillmarsh::leaveShareErrorText({Error::Kind::notShared, {}}), "This folder isn't shared.");
    EXPECT_EQ(quillmarsh::leaveShareErrorText({Error::Kind::cloud, refused}), "The network went away.");
}

}  // namespace

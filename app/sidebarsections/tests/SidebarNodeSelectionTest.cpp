#include <gtest/gtest.h>

#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/tests/FakeSharedFolderParticipants.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using sidebartesting::FakeSharedFolderParticipants;
using sidebartesting::mirroredEntry;

class NodeSelectionAlerts : public SidebarAlerts {
public:
    bool answer = true;
    std::vector<SidebarConfirmation> shown;
    std::vector<std::string> stopSharing;
    bool confirm(const SidebarConfirmation& confirmation) override {
        shown.push_back(confirmation);
        return answer;
    }
    void confirmStopSharing(const platform::URL& folder) override {
        stopSharing.push_back(folder.path());
    }
};

class SidebarNodeSelectionTest : public ::testing::Test {
protected:
    SidebarNodeSelectionTest() {
        service->shared = {mirroredEntry("Beach", 1), mirroredEntry("Hills", 2)};
        service->shared[0].ownerDisplayName = "anna";
        service->shared[1].ownerDisplayName = "anna";
        auto phone = mirroredEntry("Camera", 3);
        phone.deviceID = "phone";
        phone.rootName = "Phone root";
        auto phone2 = mirroredEntry("", 4);
        phone2.displayPath = "Screenshots";
        phone2.deviceID = "phone";
        service->devices = {phone, phone2};
        model = SharedFoldersViewModel::make(service, center);
        SidebarNodeSelection::Ports ports;
        ports.alerts = alerts;
        ports.undoManager = [this] { return undo; };
        ports.beep = [this] { ++beeps; };
        ports.log = [this](const std::string& line) { logged.push_back(line); };
        ports.focusKeyView = [this] { ++focusRequests; };
        selection = std::make_unique<SidebarNodeSelection>(model, ports);
    }

    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    std::shared_ptr<FakeSharedFolderParticipants> service =
        std::make_shared<FakeSharedFolderParticipants>();
    std::shared_ptr<NodeSelectionAlerts> alerts = std::make_shared<NodeSelectionAlerts>();
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<SharedFoldersViewModel> model;
    std::unique_ptr<SidebarNodeSelection> selection;
    int beeps = 0;
    int focusRequests = 0;
    std::vector<std::string> logged;
};

TEST_F(SidebarNodeSelectionTest, KeysRemoveClearOrGoToTheGrid) {
    using K = SidebarKey;
    using O = SidebarKeyOutcome;
    struct Case {
        K key;
        SidebarKeyModifiers modifiers;
        O outcome;
        bool removes;
    };
    const Case cases[] = {
        {K::backspace, {}, O::handled, true},
        {K::deleteForward, {}, O::handled, true},
        {K::backspace, {.control = true}, O::handled, true},
        {K::backspace, {.shift = true}, O::forwardToGrid, false},
        {K::backspace, {.alt = true}, O::forwardToGrid, false},
        {K::deleteForward, {.meta = true}, O::forwardToGrid, false},
        {K::escape, {.control = true}, O::forwardToGrid, false},
        {K::other, {}, O::forwardToGrid, false},
    };
    alerts->answer = false;
    for (const auto& c : cases) {
        alerts->shown.clear();
        selection->select(SidebarNode::deviceFolder(service->devices[0].folderID));
        EXPECT_EQ(selection->handleKey(c.key, c.modifiers), c.outcome);
        EXPECT_EQ(alerts->shown.size(), c.removes ? 1u : 0u);
        EXPECT_TRUE(selection->selected.get()) << "kept";
    }
    EXPECT_EQ(selection->handleKey(K::escape, {}), O::focusGrid);
    EXPECT_EQ(selection->selected.get(), std::nullopt);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(selection->handleKey(K::backspace, {}), O::handled);
    EXPECT_EQ(beeps, 1) << "nothing selected";
    selection->select(SidebarNode::sharedFolder(platform::UUID::random()));
    selection->handleKey(K::backspace, {});
    EXPECT_EQ(beeps, 2) << "a folder no longer listed";
}

TEST_F(SidebarNodeSelectionTest, SelectingFocusesTheKeyViewNowAndAfterTheClick) {
    selection->select(SidebarNode::person("anna"));
    EXPECT_TRUE(selection->isSelected(SidebarNode::person("anna")));
    EXPECT_FALSE(selection->isSelected(SidebarNode::person("ben")));
    EXPECT_EQ(focusRequests, 1);
    time.runUntilIdle();
    EXPECT_EQ(focusRequests, 2);
    selection->select(SidebarNode::person("ben"));
    selection.reset();
    time.runUntilIdle();
    EXPECT_EQ(focusRequests, 3) << "a released selection is not touched";
}

TEST_F(SidebarNodeSelectionTest, RemovalTitlesAndConfirmationTexts) {
    EXPECT_EQ(SidebarNode::person("anna").removalTitle(), "Stop Participating in All Shared Folders…");
    EXPECT_EQ(SidebarNode::device("k").removalTitle(), "Remove from Sidebar…");
    EXPECT_EQ(SidebarNode::sharedByMeFolder("/p").removalTitle(), "Stop Sharing");
    EXPECT_NE(SidebarNode::device("x"), SidebarNode::person("x"));

    alerts->answer = false;
    EXPECT_TRUE(selection->performRemoval(SidebarNode::device("phone")));
    EXPECT_EQ(alerts->shown.back().message, "Remove “Phone root” from the sidebar?")
        << "no device name: the first folder's root name";
    EXPECT_TRUE(alerts->shown.back().informativeText.starts_with(
        "Nothing is deleted: 2 folders stop being listed here."));
    EXPECT_TRUE(selection->performRemoval(SidebarNode::deviceFolder(service->devices[1].folderID)));
    EXPECT_EQ(alerts->shown.back().message, "Remove “Screenshots” from the sidebar?");
    EXPECT_TRUE(alerts->shown.back().informativeText.starts_with(
        "Nothing is deleted: the folder stays on the device"));

    EXPECT_TRUE(selection->performRemoval(SidebarNode::person("anna")));
    EXPECT_EQ(alerts->shown.back().message, "Stop participating in the folders shared by anna?");
    EXPECT_TRUE(alerts->shown.back().informativeText.starts_with("You will lose access to 2 folders"));
    EXPECT_TRUE(alerts->shown.back().firstIsDestructive);
    model->folders.set({service->shared[0]});
    EXPECT_TRUE(selection->performRemoval(SidebarNode::person("anna")));
    EXPECT_EQ(alerts->shown.back().message, "Stop participating in “Beach”?")
        << "one folder of the owner: the single-folder texts";
    EXPECT_FALSE(selection->performRemoval(SidebarNode::person("ben")));
    EXPECT_EQ(alerts->shown.size(), 4u);
    EXPECT_TRUE(service->hides.empty());
    EXPECT_TRUE(service->leaveAttempts.empty());
}

TEST_F(SidebarNodeSelectionTest, StopSharingClearsTheSelectionWhateverTheChoice) {
    selection->select(SidebarNode::sharedByMeFolder("/photos/Trip"));
    EXPECT_EQ(selection->handleKey(SidebarKey::deleteForward, {}), SidebarKeyOutcome::handled);
    EXPECT_EQ(alerts->stopSharing, (std::vector<std::string>{"/photos/Trip"}));
    EXPECT_EQ(selection->selected.get(), std::nullopt);
}

TEST_F(SidebarNodeSelectionTest, ConfirmedStopParticipatingLeavesEveryShareOfTheOwner) {
    selection->select(SidebarNode::person("anna"));
    selection->handleKey(SidebarKey::backspace, {});
    time.runUntilIdle();
    EXPECT_EQ(service->leaveAttempts, (std::vector<std::string>{"Beach", "Hills"}));
    EXPECT_EQ(selection->selected.get(), std::nullopt);
}

TEST_F(SidebarNodeSelectionTest, HidingADeviceUndoesOnTheNextTurnAndRegistersTheOpposite) {
    selection->select(SidebarNode::device("phone"));
    selection->handleKey(SidebarKey::backspace, {});
    EXPECT_EQ(selection->selected.get(), std::nullopt);
    const std::set<std::string> keys{"device:phone"};
    ASSERT_EQ(service->hides.size(), 1u);
    EXPECT_EQ(service->hides[0], std::pair(true, keys));
    EXPECT_EQ(undo->undoActionName(), "Remove from Sidebar");

    undo->undo();
    EXPECT_EQ(service->hides.size(), 1u) << "not before the next main-queue turn";
    time.runUntilIdle();
    ASSERT_EQ(service->hides.size(), 2u);
    EXPECT_EQ(service->hides[1], std::pair(false, keys));
    EXPECT_EQ(undo->undoActionName(), "Remove from Sidebar");
    undo->undo();
    time.runUntilIdle();
    EXPECT_EQ(service->hides.back(), std::pair(true, keys));

    undo = nullptr;  // no window: hidden without undo, and said so
    selection->setSidebarHidden(true, keys);
    EXPECT_EQ(service->hides.size(), 4u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("non registrato"), std::string::npos);
}

}  // namespace
}  // namespace quillmarsh

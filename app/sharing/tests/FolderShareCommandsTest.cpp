#include <gtest/gtest.h>

#include <utility>

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;
using platform::URL;
using Action = FolderShareMenuItem::Action;

URL commandsFolder(const std::string& path) {
    return URL::fileURL(path, true);
}

platform::cloud::Record commandsShare() {
    return platform::cloud::Record::makeZoneWideShare({"shared-trip", "alice"});
}

// Records what the commands ask of the window layer, in order.
class CommandsFakeUI : public FolderShareCommandsUI {
public:
    struct Sheet : FolderShareProgressWindow {
        std::vector<std::string>* events;
        ~Sheet() override { events->push_back("sheet closed"); }
    };
    std::vector<std::string> events;
    std::vector<ShareAlert> alerts;
    std::vector<int> answers;  // popped front; none left: -1
    std::shared_ptr<FolderShareProgressModel> model;

    std::unique_ptr<FolderShareProgressWindow> attachProgressSheet(
        std::shared_ptr<FolderShareProgressModel> m, const std::string& title) override {
        model = std::move(m);
        events.push_back("sheet " + title + " / " + model->title.get());
        auto sheet = std::make_unique<Sheet>();
        sheet->events = &events;
        return sheet;
    }
    int runAlert(const ShareAlert& alert) override {
        alerts.push_back(alert);
        events.push_back("alert " + alert.message);
        if (answers.empty()) return -1;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void presentSharingPicker(const platform::cloud::Record& share,
                              const SharingPickerAnchor&) override {
        events.push_back("picker " + share.recordID().zoneID.zoneName);
    }
    void openParticipantsWindow(const URL& folder) override {
        events.push_back("people " + folder.path());
    }
};

struct CommandsRig {
    CommandsFakeUI ui;
    int refreshes = 0;
    FolderShareBadges badges{
        [this]() -> std::expected<std::vector<FolderShareBadges::FolderRow>, std::string> {
            ++refreshes;
            return std::vector<FolderShareBadges::FolderRow>{};
        }};
    std::vector<std::string> calls;
    std::vector<platform::QoS> ranAt;  // of each share and stop
    std::optional<FolderShareError> shareFails;
    std::optional<FolderShareError> stopFails;
    bool development = false;
    bool entitled = true;

    FolderShareCommandPorts ports() {
        FolderShareCommandPorts p;
        p.share = [this](const URL& folder, const FolderShareCommandPorts::Progress& progress)
            -> std::expected<platform::cloud::Record, FolderShareError> {
            calls.push_back("share " + folder.path());
            ranAt.push_back(platform::DispatchQueue::currentQoS());
            progress(0, 0);
            progress(20, 45);
            progress(45, 45);
            if (shareFails) return std::unexpected(*shareFails);
            return commandsShare();
        };
        p.stopSharing = [this](const URL& folder, const FolderShareCommandPorts::Progress& progress)
            -> std::expected<void, FolderShareError> {
            calls.push_back("stop " + folder.path());
            ranAt.push_back(platform::DispatchQueue::currentQoS());
            progress(3, 40);
            if (stopFails) return std::unexpected(*stopFails);
            return {};
        };
        p.folderShare =
            [this](const URL& folder) -> std::expected<platform::cloud::Record, std::string> {
            calls.push_back("options " + folder.path());
            return commandsShare();
        };
        p.badges = &badges;
        p.isMirrored = [](const URL& folder) { return folder.path().starts_with("/mirror"); };
        p.isFromMyDevices = [](const URL& folder) {
            return folder.path().starts_with("/mirror/From My Devices");
        };
        p.hasContainerEntitlement = [this] { return entitled; };
        p.isDevelopment = [this] { return development; };
        p.ui = &ui;
        return p;
    }
};

std::vector<std::pair<std::string, bool>> commandsTitles(
    const std::vector<FolderShareMenuItem>& items) {
    std::vector<std::pair<std::string, bool>> titles;
    for (const auto& item : items) titles.push_back({item.title, item.enabled});
    return titles;
}

TEST(FolderShareCommandsTest, MenuEntriesFollowWhereTheFolderLies) {
    CommandsRig rig;
    rig.badges.sharedPaths.set(
        {"/p/Trip", "/p/Trip/Zeta", "/p/Trip/Alpha", "/p/Solo/Sub", "/p/Trip/Day/Deep"});
    rig.badges.insideSharePaths.set({{"/p/Trip/Day", "Trip"}});
    FolderShareCommands commands(rig.ports());
    struct Case {
        std::string folder;
        std::vector<std::pair<std::string, bool>> titles;
    };
    const std::vector<Case> cases{
        {"/mirror/From My Devices/Laptop/Trip",
         {{"Share it from the computer where the photos are", false}}},
        {"/mirror/Bob/Trip", {{"Shared with you — only the owner can share it", false}}},
        {"/p/Trip",
         {{"Sharing Options…", true},
          {"Manage People…", true},
          {"Stop Sharing", true},
          {"“Alpha” is shared separately and is not part of this share", false},
          {"“Deep” is shared separately and is not part of this share", false},
          {"“Zeta” is shared separately and is not part of this share", false}}},
        // Inside a share: only the note, even with a share of its own below.
        {"/p/Trip/Day", {{"Shared as part of “Trip”", false}}},
        {"/p/Solo",
         {{"Share Folder…", true},
          {"“Sub” is shared separately and is not part of this share", false}}},
        {"/p/Plain/", {{"Share Folder…", true}}},
    };
    for (const auto& c : cases) {
        const auto items = commands.menuItems(commandsFolder(c.folder));
        EXPECT_EQ(commandsTitles(items), c.titles) << c.folder;
        for (const auto& item : items)
            EXPECT_EQ(item.enabled, item.action != Action::none) << item.title;
    }
    const auto root = commands.menuItems(commandsFolder("/p/Trip"));
    EXPECT_EQ(root[0].action, Action::shareFolder);
    EXPECT_EQ(root[1].action, Action::manageFolder);
    EXPECT_EQ(root[2].action, Action::stopSharing);
    EXPECT_EQ(root[0].url->path(), "/p/Trip");
}

TEST(FolderShareCommandsTest, SharingShowsProgressThenTheDevelopmentNoticeAndThePicker) {
    platform::testing::TestTimeScope time;
    CommandsRig rig;
    rig.development = true;
    FolderShareCommands commands(rig.ports());
    std::optional<bool> outcome;
    commands.startFolderShare(commandsFolder("/p/Trip"), {}, [&](bool ok) { outcome = ok; });
    ASSERT_TRUE(rig.ui.model);
    time.runUntilIdle();
    EXPECT_EQ(outcome, true);
    EXPECT_EQ(rig.calls, std::vector<std::string>{"share /p/Trip"});
    EXPECT_EQ(rig.ranAt, std::vector{platform::QoS::defaultQoS});
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{
                                 "sheet Sharing “Trip”… / Sharing “Trip”…", "sheet closed",
                                 "alert This is a development share", "picker shared-trip"}));
    // Each report reached the model in order; the last one stands.
    EXPECT_EQ(rig.ui.model->done.get(), 45);
    EXPECT_EQ(rig.ui.model->total.get(), 45);
    EXPECT_EQ(rig.refreshes, 1) << "the badges refresh after a share";

    // Without the container entitlement the share stands but no picker opens.
    rig.ui.events.clear();
    rig.entitled = false;
    commands.startFolderShare(commandsFolder("/p/Trip"));
    time.runUntilIdle();
    EXPECT_EQ(rig.ui.events, (std::vector<std::string>{"sheet Sharing “Trip”… / Sharing “Trip”…",
                                                       "sheet closed"}));
    EXPECT_EQ(rig.refreshes, 2);
}

// What the user does in the sharing dialog is the dialog's business: the
// share stays as it is. A folder shared already is a failure like any other.
TEST(FolderShareCommandsTest, TheDialogLeavesTheShareAndAnAlreadySharedFolderIsAnError) {
    platform::testing::TestTimeScope time;
    CommandsRig rig;
    FolderShareCommands commands(rig.ports());
    commands.startFolderShare(commandsFolder("/p/Trip"));
    time.runUntilIdle();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"share /p/Trip"});
    EXPECT_EQ(rig.ui.events.back(), "picker shared-trip");

    rig.ui.events.clear();
    rig.shareFails = FolderShareError::of(FolderShareError::Kind::alreadyShared);
    std::optional<bool> outcome;
    commands.startFolderShare(commandsFolder("/p/Trip"), {}, [&](bool ok) { outcome = ok; });
    time.runUntilIdle();
    EXPECT_EQ(outcome, false);
    EXPECT_EQ(rig.ui.events.back(), "alert “Trip” couldn't be shared");
    ASSERT_EQ(rig.ui.alerts.size(), 1u);
    EXPECT_EQ(rig.ui.alerts[0].informative, "This folder is already shared.");
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"share /p/Trip", "share /p/Trip"}));
}

TEST(FolderShareCommandsTest, FailuresCloseTheSheetFirstAndLeaveTheBadges) {
    platform::testing::TestTimeScope time;
    CommandsRig rig;
    rig.shareFails = FolderShareError::of(FolderShareError::Kind::notEnrolled);
    rig.stopFails = FolderShareError::of(FolderShareError::Kind::busy);
    rig.ui.answers = {-1, 0, -1};  // the error alert, the stop confirmation, its error alert
    FolderShareCommands commands(rig.ports());
    std::optional<bool> shared;
    commands.startFolderShare(commandsFolder("/p/Trip"), {}, [&](bool ok) { shared = ok; });
    time.runUntilIdle();
    EXPECT_EQ(shared, false);
    ASSERT_EQ(rig.ui.alerts.size(), 1u);
    EXPECT_EQ(rig.ui.events.back(), "alert “Trip” couldn't be shared");
    EXPECT_EQ(rig.ui.events[rig.ui.events.size() - 2], "sheet closed");
    EXPECT_EQ(rig.ui.alerts[0].informative, rig.shareFails->description());
    EXPECT_EQ(rig.ui.alerts[0].buttons,
              (std::vector<ShareAlertButton>{{"OK", ShareAlertButton::Role::normal, true}}));

    std::optional<bool> stopped;
    commands.confirmAndStopSharing(commandsFolder("/p/Trip"), [&](bool ok) { stopped = ok; });
    time.runUntilIdle();
    EXPECT_EQ(stopped, false);
    EXPECT_EQ(rig.ui.alerts[1], FolderShareCommands::stopConfirmation("Trip"));
    EXPECT_EQ(rig.ui.model->total.get(), 40);
    EXPECT_EQ(rig.ui.events.back(), "alert “Trip” is still shared");
    EXPECT_EQ(rig.refreshes, 0);
}

TEST(FolderShareCommandsTest, StoppingAsksFirstAndCancelChangesNothing) {
    platform::testing::TestTimeScope time;
    CommandsRig rig;
    rig.ui.answers = {1, 0};
    FolderShareCommands commands(rig.ports());
    const auto confirmation = FolderShareCommands::stopConfirmation("Trip");
    EXPECT_EQ(confirmation.message, "Stop sharing “Trip”?");
    EXPECT_EQ(confirmation.buttons.front().title, "Stop Sharing");
    EXPECT_EQ(confirmation.buttons.front().role, ShareAlertButton::Role::destructive);

    commands.confirmAndStopSharing(commandsFolder("/p/Trip"));
    time.runUntilIdle();
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.ui.events, std::vector<std::string>{"alert Stop sharing “Trip”?"});

    commands.confirmAndStopSharing(commandsFolder("/p/Trip"));
    time.runUntilIdle();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"stop /p/Trip"});
    EXPECT_EQ(rig.ranAt, std::vector{platform::QoS::defaultQoS});
    EXPECT_EQ(rig.ui.events.back(), "sheet closed");
    EXPECT_EQ(rig.ui.events[rig.ui.events.size() - 2],
              "sheet Bringing “Trip” back… / Bringing “Trip” back…");
    EXPECT_EQ(rig.refreshes, 1);
}

TEST(FolderShareCommandsTest, ShareActionReadsTheBadgesAtTheClick) {
    platform::testing::TestTimeScope time;
    CommandsRig rig;
    FolderShareCommands commands(rig.ports());
    const auto item = commands.menuItems(commandsFolder("/p/Trip")).front();
    ASSERT_EQ(item.title, "Share Folder…");
    // Shared in the meantime: the same item opens the sharing options.
    rig.badges.sharedPaths.set({"/p/Trip"});
    commands.perform(item);
    time.runUntilIdle();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"options /p/Trip"});
    EXPECT_EQ(rig.ui.events, std::vector<std::string>{"picker shared-trip"});

    commands.perform({"Manage People…", Action::manageFolder, true, commandsFolder("/p/Trip")});
    commands.perform({"Stop", Action::stopSharing, true, std::nullopt});
    EXPECT_EQ(rig.ui.events.back(), "people /p/Trip");
}

TEST(FolderShareCommandsTest, ProgressModelCountsOnceTheTotalIsKnown) {
    FolderShareProgressModel model;
    EXPECT_TRUE(model.isIndeterminate());
    EXPECT_EQ(model.subtitle(), "Preparing…");
    EXPECT_EQ(model.maximum(), 1);
    model.total.set(40);
    model.done.set(3);
    EXPECT_EQ(model.subtitle(), "3 / 40");
    model.done.set(52);  // more than announced: shown as it is
    EXPECT_EQ(model.subtitle(), "52 / 40");
    EXPECT_EQ(model.maximum(), 40);
    // The count is a text of the language's own.
    platform::L10n::resetForTesting();
    platform::L10n::registerTable("it", {{"share.progress.count", "%lld di %lld"}});
    platform::L10n::setLanguage("it");
    EXPECT_EQ(model.subtitle(), "52 di 40");
    platform::L10n::resetForTesting();

    // Without a window the sheet never shows, and dismissing is harmless.
    FolderShareProgressSheet sheet("Sharing", nullptr);
    sheet.present();
    EXPECT_FALSE(sheet.isShown());
    sheet.dismiss();
    sheet.dismiss();
}

}  // namespace

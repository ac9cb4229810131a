#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/shell/MenuCommands.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

// Records what performing a command did: the notifications posted on the
// default center and the hooks called.
class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMenuCommandHooksForTesting();
        MenuCommandHooks& hooks = menuCommandHooks();
        const auto record = [this](std::string name) {
            return [this, name] { calls.push_back(name); };
        };
        hooks.alertSound = record("alertSound");
        hooks.preferencesHostShowing = [this] { return preferencesShowing; };
        hooks.showSettingsWindow = record("showSettingsWindow");
        hooks.checkForUpdates = record("checkForUpdates");
        hooks.startFolderShare = [this](const platform::URL& url) {
            calls.push_back("startFolderShare " + url.path());
        };
        hooks.feedbackPaletteVisible = [this] { return paletteVisible; };
        hooks.showFeedbackPalette = record("showFeedbackPalette");
        hooks.hideFeedbackPalette = record("hideFeedbackPalette");
        hooks.currentDirectory = [this] { return currentDirectory; };
        hooks.canGoBack = [this] { return canGoBack; };
        hooks.canGoForward = [this] { return canGoForward; };
        hooks.goToParentFolder = record("goToParentFolder");
        hooks.goBack = record("goBack");
        hooks.goForward = record("goForward");
        platform::UserDefaults::standard().removeObject(FeedbackDefaults::paletteVisible.key());
    }
    void TearDown() override { resetMenuCommandHooksForTesting(); }

    void perform(std::string_view id) {
        const MenuCommand* command = findMenuCommand(id);
        ASSERT_NE(command, nullptr) << id;
        performMenuCommand(*command);
    }
    std::optional<bool> paletteKey() const {
        const auto value =
            platform::UserDefaults::standard().object(FeedbackDefaults::paletteVisible.key());
        return value ? value->boolean() : std::nullopt;
    }

    std::vector<platform::Notification> posted;
    platform::Subscription observer = platform::NotificationCenter::defaultCenter().addObserver(
        "", [this](const platform::Notification& n) { posted.push_back(n); });
    std::vector<std::string> calls;
    bool preferencesShowing = false;
    bool paletteVisible = false;
    bool canGoBack = false;
    bool canGoForward = false;
    std::optional<platform::URL> currentDirectory = platform::URL::fileURL("/photos/trip");
};

struct Row {
    const char* id;
    const char* menu;
    const char* title;
    const char* shortcut;      // portable text; "" for none
    const char* notification;  // posted name; "" when the item calls a hook
    std::optional<platform::ValueMap> userInfo;
    const char* call;  // the hook called; "" when the item posts
};

TEST_F(MenuCommandsTest, EveryItemPostsItsNotificationOrCallsItsAction) {
    using M = platform::ValueMap;
    // clang-format off
    const Row rows[] = {
        {"settings", "File", "Settings…", "Ctrl+,", "", {}, "showSettingsWindow"},
        {"checkForUpdates", "File", "Check for Updates…", "", "", {}, "checkForUpdates"},
        {"selectAll", "Edit", "Select All", "Ctrl+A", "SelectAllImages", {}, ""},
        {"find", "Edit", "Find…", "Ctrl+F", "FocusSearchField", {}, ""},
        {"publishPhotosOnline", "Share", "Publish Photos Online…", "Ctrl+Shift+P",
         "PublishPhotosOnline", {}, ""},
        {"quickWebPublishToggle", "Share", "Publish / Unpublish Web…", "Ctrl+J",
         "QuickWebPublishToggle", {}, ""},
        {"openPublishedWebPage", "Share", "Open Web Page in Browser", "Ctrl+B",
         "OpenPublishedWebPage", {}, ""},
        {"shareGallery", "Share", "Share Gallery via iCloud…", "", "PublishPublicWebGallery", {},
         ""},
        {"shareCurrentFolder", "Share", "Share Current Folder via iCloud…", "", "", {},
         "startFolderShare /photos/trip"},
        {"publishedGalleries", "Share", "Published Galleries…", "", "ShowPublishedGalleries", {},
         ""},
        {"enclosingFolder", "Go", "Enclosing Folder", "Ctrl+Up", "", {}, "goToParentFolder"},
        {"back", "Go", "Back", "Ctrl+Left", "", {}, "goBack"},
        {"forward", "Go", "Forward", "Ctrl+Right", "", {}, "goForward"},
        {"duplicate", "Photo", "Duplicate (Alias)", "Ctrl+D", "DuplicateSelectedImages", {}, ""},
        {"editImage", "Photo", "Edit Image...", "Ctrl+E", "OpenEditWindow", {}, ""},
        {"copyRawSettings", "Photo", "Copy RAW Settings", "Ctrl+Alt+C", "CopyRawSettings", {}, ""},
        {"pasteRawSettings", "Photo", "Paste RAW Settings", "Ctrl+Alt+V", "PasteRawSettings", {},
         ""},
        {"pasteRawSettingsSpecial", "Photo", "Paste RAW Settings (Special)…", "Ctrl+Alt+Shift+V",
         "PasteRawSettingsSpecial", {}, ""},
        {"showXMPData", "Photo", "Show XMP Data", "Ctrl+Alt+I", "ShowXMPData", {}, ""},
        {"resetXMPMetadata", "Photo", "Reset XMP Metadata", "Ctrl+Shift+X", "ResetXMPMetadata", {},
         ""},
        {"exportRecognizedTags", "Photo", "Export Recognized Tags to XMP…", "",
         "ExportRecognizedTags", {}, ""},
        {"exportPeople", "Photo", "Export People to XMP…", "", "ExportPeopleXMP", {}, ""},
        {"convert", "Photo", "Convert…", "", "ConvertImages", {}, ""},
        {"labelRed", "Label", "Red", "", "SetColorLabel", M{{"label", "Red"}}, ""},
        {"labelYellow", "Label", "Yellow", "", "SetColorLabel", M{{"label", "Yellow"}}, ""},
        {"labelGreen", "Label", "Green", "", "SetColorLabel", M{{"label", "Green"}}, ""},
        {"labelBlue", "Label", "Blue", "", "SetColorLabel", M{{"label", "Blue"}}, ""},
        {"labelPurple", "Label", "Purple", "", "SetColorLabel", M{{"label", "Purple"}}, ""},
        // "None" posts no user info at all, not an empty label.
        {"labelNone", "Label", "None", "", "SetColorLabel", std::nullopt, ""},
        {"rotateClockwise", "Transform", "Rotate Clockwise", "Ctrl+R", "RotateImage",
         M{{"direction", "clockwise"}}, ""},
        {"rotateCounterClockwise", "Transform", "Rotate Counter-Clockwise", "Ctrl+Shift+R",
         "RotateImage", M{{"direction", "counterclockwise"}}, ""},
        {"showInFinder", "Transform", "Show in Finder", "Ctrl+Alt+R", "ShowInFinder", {}, ""},
        {"sendFeedback", "Help", "Send Feedback…", "Ctrl+Shift+F", "", {}, "showFeedbackPalette"},
        {"feedbackChat", "Help", "Feedback Chat", "Ctrl+Alt+F", "", {}, "showFeedbackPalette"},
    };
    // clang-format on
    ASSERT_EQ(std::size(rows), menuCommands.size());
    for (std::size_t i = 0; i < menuCommands.size(); ++i) {
        const Row& row = rows[i];
        const MenuCommand& command = menuCommands[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(command.id, row.id);
        EXPECT_EQ(command.menu, row.menu);
        EXPECT_EQ(command.title, row.title);
        EXPECT_EQ(portableShortcutText(command.shortcut), row.shortcut);

        posted.clear();
        calls.clear();
        performMenuCommand(command);
        if (*row.notification) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].name, row.notification);
            EXPECT_EQ(posted[0].userInfo, row.userInfo);
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(calls, std::vector<std::string>{row.call});
        }
    }
}

TEST_F(MenuCommandsTest, MenusFollowTheMenuBarOrderAndShortcutsAreDistinct) {
    std::size_t menu = 0;
    std::vector<std::string> shortcuts;
    for (const MenuCommand& command : menuCommands) {
        while (menu < menuBarMenus.size() && menuBarMenus[menu] != command.menu) ++menu;
        ASSERT_LT(menu, menuBarMenus.size()) << command.id << " is out of menu order";
        const std::string text = portableShortcutText(command.shortcut);
        if (text.empty()) continue;
        EXPECT_EQ(std::ranges::count(shortcuts, text), 0) << text << " is used twice";
        shortcuts.push_back(text);
    }
}

TEST_F(MenuCommandsTest, SettingsGoesToTheShowingHostWindowElseOpensTheSettingsWindow) {
    preferencesShowing = true;
    perform("settings");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "ShowPreferences");
    EXPECT_EQ(posted[0].userInfo, std::nullopt);
    EXPECT_TRUE(calls.empty());

    preferencesShowing = false;
    perform("settings");
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"showSettingsWindow"});
}

TEST_F(MenuCommandsTest, SharingWithoutACurrentFolderOnlyPlaysTheAlertSound) {
    currentDirectory.reset();
    perform("shareCurrentFolder");
    EXPECT_EQ(calls, std::vector<std::string>{"alertSound"});
    EXPECT_TRUE(posted.empty());
}

TEST_F(MenuCommandsTest, FeedbackItemsShowAndToggleThePaletteAndRememberIt) {
    paletteVisible = true;
    perform("sendFeedback");
    EXPECT_EQ(calls, std::vector<std::string>{"showFeedbackPalette"});
    EXPECT_EQ(paletteKey(), true);

    calls.clear();
    perform("feedbackChat");
    EXPECT_EQ(calls, std::vector<std::string>{"hideFeedbackPalette"});
    EXPECT_EQ(paletteKey(), false);

    calls.clear();
    paletteVisible = false;
    perform("feedbackChat");
    EXPECT_EQ(calls, std::vector<std::string>{"showFeedbackPalette"});
    EXPECT_EQ(paletteKey(), true);
}

TEST_F(MenuCommandsTest, BackAndForwardFollowTheHistory) {
    canGoForward = true;
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("enclosingFolder")));
    EXPECT_FALSE(isMenuCommandEnabled(*findMenuCommand("back")));
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("forward")));
    canGoBack = true;
    canGoForward = false;
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("back")));
    EXPECT_FALSE(isMenuCommandEnabled(*findMenuCommand("forward")));
    EXPECT_EQ(findMenuCommand("nothing"), nullptr);
}

TEST_F(MenuCommandsTest, EditImageTitleFollowsTheSelectedImagesTarget) {
    using K = EditImageTarget::Kind;
    std::optional<EditImageTarget> target;
    menuCommandHooks().editImageTarget = [&] { return target; };
    const MenuCommand& editImage = *findMenuCommand("editImage");
    EXPECT_EQ(menuCommandTitle(editImage), "Edit Image...");
    target = EditImageTarget{K::thisProgram, {}};
    EXPECT_EQ(menuCommandTitle(editImage), "Edit Image...");
    target = EditImageTarget{K::systemDefault, {}};
    EXPECT_EQ(menuCommandTitle(editImage), "Open in Default App");
    target = EditImageTarget{K::application, "Darkroom Editor"};
    EXPECT_EQ(menuCommandTitle(editImage), "Edit in Darkroom Editor");
    perform("editImage");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "OpenEditWindow");
    EXPECT_EQ(menuCommandTitle(*findMenuCommand("find")), "Find…");
}

}  // namespace
}  // namespace quillmarsh

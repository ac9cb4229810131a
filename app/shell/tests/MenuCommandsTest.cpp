#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/shell/MenuCommands.hpp"
#include "platform/AlertSound.hpp"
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
        platform::setAlertSoundPlayer(record("alertSound"));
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
        hooks.undo = record("undo");
        hooks.redo = record("redo");
        platform::UserDefaults::standard().removeObject(FeedbackDefaults::paletteVisible.key());
    }
    void TearDown() override {
        resetMenuCommandHooksForTesting();
        platform::setAlertSoundPlayer({});
    }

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
    const char* shortcut;           // portable text; "" for none
    std::string_view notification;  // posted name; "" when the item calls a hook
    std::optional<platform::ValueMap> userInfo;
    const char* call;  // the hook called; "" when the item posts
};

TEST_F(MenuCommandsTest, EveryItemPostsItsNotificationOrCallsItsAction) {
    using M = platform::ValueMap;
    // clang-format off
    const Row rows[] = {
        {"settings", "File", "Settings…", "Ctrl+,", "", {}, "showSettingsWindow"},
        {"checkForUpdates", "File", "Check for Updates…", "", "", {}, "checkForUpdates"},
        {"undo", "Edit", "Undo", "Ctrl+Z", "", {}, "undo"},
        {"redo", "Edit", "Redo", "Ctrl+Shift+Z", "", {}, "redo"},
        {"selectAll", "Edit", "Select All", "Ctrl+A", selectAllImagesNotification, {}, ""},
        {"find", "Edit", "Find…", "Ctrl+F", focusSearchFieldNotification, {}, ""},
        {"publishPhotosOnline", "Share", "Publish Photos Online…", "Ctrl+Shift+P",
         publishPhotosOnlineNotification, {}, ""},
        {"quickWebPublishToggle", "Share", "Publish / Unpublish Web…", "Ctrl+J",
         quickWebPublishToggleNotification, {}, ""},
        {"openPublishedWebPage", "Share", "Open Web Page in Browser", "Ctrl+B",
         openPublishedWebPageNotification, {}, ""},
        {"shareGallery", "Share", "Share Gallery via Cloud…", "", publishPublicWebGalleryNotification, {},
         ""},
        {"shareCurrentFolder", "Share", "Share Current Folder via Cloud…", "", "", {},
         "startFolderShare /photos/trip"},
        {"publishedGalleries", "Share", "Published Galleries…", "", showPublishedGalleriesNotification, {},
         ""},
        {"enclosingFolder", "Go", "Enclosing Folder", "Ctrl+Up", "", {}, "goToParentFolder"},
        {"back", "Go", "Back", "Ctrl+Left", "", {}, "goBack"},
        {"forward", "Go", "Forward", "Ctrl+Right", "", {}, "goForward"},
        {"duplicate", "Photo", "Duplicate (Alias)", "Ctrl+D", duplicateSelectedImagesNotification, {}, ""},
        {"editImage", "Photo", "Edit Image...", "Ctrl+E", openEditWindowNotification, {}, ""},
        {"copyRawSettings", "Photo", "Copy RAW Settings", "Ctrl+Alt+C", copyRawSettingsNotification, {}, ""},
        {"pasteRawSettings", "Photo", "Paste RAW Settings", "Ctrl+Alt+V", pasteRawSettingsNotification, {},
         ""},
        {"pasteRawSettingsSpecial", "Photo", "Paste RAW Settings (Special)…", "Ctrl+Alt+Shift+V",
         pasteRawSettingsSpecialNotification, {}, ""},
        {"showXMPData", "Photo", "Show XMP Data", "Ctrl+Alt+I", showXMPDataNotification, {}, ""},
        {"resetXMPMetadata", "Photo", "Reset XMP Metadata", "Ctrl+Shift+X", resetXMPMetadataNotification, {},
         ""},
        {"exportRecognizedTags", "Photo", "Export Recognized Tags to XMP…", "",
         exportRecognizedTagsNotification, {}, ""},
        {"exportPeople", "Photo", "Export People to XMP…", "", exportPeopleXMPNotification, {}, ""},
        {"convert", "Photo", "Convert…", "", convertImagesNotification, {}, ""},
        {"labelRed", "Label", "Red", "", setColorLabelNotification, M{{"label", "Red"}}, ""},
        {"labelYellow", "Label", "Yellow", "", setColorLabelNotification, M{{"label", "Yellow"}}, ""},
        {"labelGreen", "Label", "Green", "", setColorLabelNotification, M{{"label", "Green"}}, ""},
        {"labelBlue", "Label", "Blue", "", setColorLabelNotification, M{{"label", "Blue"}}, ""},
        {"labelPurple", "Label", "Purple", "", setColorLabelNotification, M{{"label", "Purple"}}, ""},
        // "None" posts no user info at all, not an empty label.
        {"labelNone", "Label", "None", "", setColorLabelNotification, std::nullopt, ""},
        {"rotateClockwise", "Transform", "Rotate Clockwise", "Ctrl+R", rotateImageNotification,
         M{{"direction", "clockwise"}}, ""},
        {"rotateCounterClockwise", "Transform", "Rotate Counter-Clockwise", "Ctrl+Shift+R",
         rotateImageNotification, M{{"direction", "counterclockwise"}}, ""},
        {"showInFinder", "Transform", "Show in File Manager", "Ctrl+Alt+R", showInFinderNotification, {}, ""},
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
        if (!row.notification.empty()) {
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

// The texts are the contract between subsystems: renaming a constant must
// not change what is posted.
TEST(MenuCommandNotifications, KeepTheirTexts) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {selectAllImagesNotification, "SelectAllImages"},
        {focusSearchFieldNotification, "FocusSearchField"},
        {restoreGridFocusNotification, "RestoreGridFocus"},
        {showPreferencesNotification, "ShowPreferences"},
        {publishPhotosOnlineNotification, "PublishPhotosOnline"},
        {quickWebPublishToggleNotification, "QuickWebPublishToggle"},
        {openPublishedWebPageNotification, "OpenPublishedWebPage"},
        {publishPublicWebGalleryNotification, "PublishPublicWebGallery"},
        {showPublishedGalleriesNotification, "ShowPublishedGalleries"},
        {duplicateSelectedImagesNotification, "DuplicateSelectedImages"},
        {openEditWindowNotification, "OpenEditWindow"},
        {copyRawSettingsNotification, "CopyRawSettings"},
        {pasteRawSettingsNotification, "PasteRawSettings"},
        {pasteRawSettingsSpecialNotification, "PasteRawSettingsSpecial"},
        {showXMPDataNotification, "ShowXMPData"},
        {resetXMPMetadataNotification, "ResetXMPMetadata"},
        {exportRecognizedTagsNotification, "ExportRecognizedTags"},
        {exportPeopleXMPNotification, "ExportPeopleXMP"},
        {convertImagesNotification, "ConvertImages"},
        {setColorLabelNotification, "SetColorLabel"},
        {rotateImageNotification, "RotateImage"},
        {showInFinderNotification, "ShowInFinder"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

// The grid's Copy and Paste are the Photo menu's items, enabled with a
// selection, Paste only once something was copied.
TEST(GridClipboardCommands, AreThePhotoMenusItemsWithTheirValidation) {
    EXPECT_EQ(gridClipboardCommand(false).title, "Copy RAW Settings");
    EXPECT_EQ(gridClipboardCommand(false).notification, "CopyRawSettings");
    EXPECT_EQ(gridClipboardCommand(true).title, "Paste RAW Settings");
    EXPECT_EQ(gridClipboardCommand(true).notification, "PasteRawSettings");
    struct Case {
        bool paste, selection, payload, enabled;
    };
    const Case cases[] = {
        {false, true, false, true}, {false, false, true, false}, {true, true, false, false},
        {true, true, true, true},   {true, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isGridClipboardCommandEnabled(c.paste, c.selection, c.payload), c.enabled)
            << c.paste << c.selection << c.payload;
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
    EXPECT_EQ(posted[0].name, showPreferencesNotification);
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

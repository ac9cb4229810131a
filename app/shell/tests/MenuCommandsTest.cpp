/*
 * Tests the table of menu commands and the functions that find, title, enable and perform them.
 * The fixture fills the global hooks with recorders and observes every notification on the default
 * center, so performing a command leaves its trace in one of two lists. One large table fixes each
 * command's place, texts, shortcut and effect. The other tests cover commands whose title, enabled
 * state or effect depends on what the hooks answer at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/shell/MenuCommands.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

// Records what performing a command did: the notifications posted on the
// default center and the hooks called.
class MenuCommandsTest : public ::testing::Test {
protected:
    // The hooks are shared by the whole process, so they are reset before the recorders go in. The
    // hooks for the grid's focus, the selection and the edit target are not filled here; the tests
    // that need them set their own.
    void SetUp() override {
        resetMenuCommandHooksForTesting();
        MenuCommandHooks& hooks = menuCommandHooks();
        // Builds a hook that appends its name to calls. The name is captured by value, because the
        // hook is run long after record has returned.
        const auto record = [this](std::string name) {
            return [this, name] { calls.push_back(name); };
        };
        platform::setAlertSoundPlayer(record("alertSound"));
        // This hook and the others that answer a question read the fixture's field when asked, so
        // a test can change the answer by assigning the field after SetUp.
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
        // One hook serves both Copy and Paste, and its argument tells them apart; the recorder
        // turns it into two names.
        hooks.focusedViewClipboard = [this](bool paste) {
            calls.push_back(paste ? "viewPaste" : "viewCopy");
        };
        // Defaults outlast a test, so a value stored by an earlier one is removed and paletteKey
        // starts out empty.
        platform::UserDefaults::standard().removeObject(FeedbackDefaults::paletteVisible.key());
    }
    // The recorders hold a pointer to this fixture, so the hooks and the sound player have to let
    // go of them before it is destroyed.
    void TearDown() override {
        resetMenuCommandHooksForTesting();
        platform::setAlertSoundPlayer({});
    }

    void perform(std::string_view id) {
        const MenuCommand* command = findMenuCommand(id);
        // A failed assertion leaves only this helper, which is enough to keep the null pointer
        // from being dereferenced. The calling test goes on.
        ASSERT_NE(command, nullptr) << id;
        performMenuCommand(*command);
    }
    // Empty if the key is missing or its value yields no boolean, so "not stored" can be told from
    // a stored false.
    std::optional<bool> paletteKey() const {
        const auto value =
            platform::UserDefaults::standard().object(FeedbackDefaults::paletteVisible.key());
        return value ? value->boolean() : std::nullopt;
    }

    std::vector<platform::Notification> posted;
    // Declared after posted, the list it appends to. Members are destroyed in reverse order, so
    // the subscription ends before the list is gone.
    platform::Subscription observer = platform::NotificationCenter::defaultCenter().observeEvery(
        [this](const platform::Notification& n) { posted.push_back(n); });
    std::vector<std::string> calls;
    bool preferencesShowing = false;
    bool paletteVisible = false;
    bool canGoBack = false;
    bool canGoForward = false;
    // A folder is set by default, so that sharing and the path in its recorded call work without
    // further preparation.
    std::optional<platform::URL> currentDirectory = platform::URL::fileURL("/photos/trip");
};

// The payloads a menu item posts: none, a label or a direction.
using MenuPayload = std::variant<std::monostate, SetColorLabel, RotateImage>;
// A notification of any other type gives the empty alternative, which equals the {} in the table's
// rows. An empty SetColorLabel is still a label payload and so differs from no payload.
MenuPayload payloadOf(const platform::Notification& n) {
    if (const auto* label = n.as<SetColorLabel>()) return *label;
    if (const auto* turn = n.as<RotateImage>()) return *turn;
    return std::monostate{};
}

// What the table expects of one command. In each row either the notification or the call is filled
// and the other is empty, and the test branches on that.
struct Row {
    const char* id;
    const char* menu;
    const char* title;
    const char* shortcut;           // portable text; "" for none
    std::string_view notification;  // posted name; "" when the item calls a hook
    MenuPayload payload;            // what the item's notification carries
    const char* call;  // the hook called; "" when the item posts
};

TEST_F(MenuCommandsTest, EveryItemPostsItsNotificationOrCallsItsAction) {
    // clang-format off
    const Row rows[] = {
        {"settings", "File", "Settings…", "Ctrl+,", "", {}, "showSettingsWindow"},
        {"checkForUpdates", "File", "Check for Updates…", "", "", {}, "checkForUpdates"},
        {"undo", "Edit", "Undo", "Ctrl+Z", "", {}, "undo"},
        {"redo", "Edit", "Redo", "Ctrl+Shift+Z", "", {}, "redo"},
        {"copy", "Edit", "Copy", "Ctrl+C", "", {}, "viewCopy"},
        {"paste", "Edit", "Paste", "Ctrl+V", "", {}, "viewPaste"},
        {"selectAll", "Edit", "Select All", "Ctrl+A", SelectAllImages::name, {}, ""},
        {"find", "Edit", "Find…", "Ctrl+F", FocusSearchField::name, {}, ""},
        {"publishPhotosOnline", "Share", "Publish Photos Online…", "Ctrl+Shift+P",
         PublishPhotosOnline::name, {}, ""},
        {"quickWebPublishToggle", "Share", "Publish / Unpublish Web…", "Ctrl+J",
         QuickWebPublishToggle::name, {}, ""},
        {"openPublishedWebPage", "Share", "Open Web Page in Browser", "Ctrl+B",
         OpenPublishedWebPage::name, {}, ""},
        {"shareGallery", "Share", "Share Gallery via Cloud…", "", PublishPublicWebGallery::name, {},
         ""},
        {"shareCurrentFolder", "Share", "Share Current Folder via Cloud…", "", "", {},
         "startFolderShare /photos/trip"},
        {"publishedGalleries", "Share", "Published Galleries…", "", ShowPublishedGalleries::name, {},
         ""},
        {"enclosingFolder", "Go", "Enclosing Folder", "Ctrl+Up", "", {}, "goToParentFolder"},
        {"back", "Go", "Back", "Ctrl+Left", "", {}, "goBack"},
        {"forward", "Go", "Forward", "Ctrl+Right", "", {}, "goForward"},
        {"duplicate", "Photo", "Duplicate (Alias)", "Ctrl+D", DuplicateSelectedImages::name, {}, ""},
        {"editImage", "Photo", "Edit Image...", "Ctrl+E", OpenEditWindow::name, {}, ""},
        {"copyRawSettings", "Photo", "Copy RAW Settings", "Ctrl+Alt+C", CopyRawSettings::name, {}, ""},
        {"pasteRawSettings", "Photo", "Paste RAW Settings", "Ctrl+Alt+V", PasteRawSettings::name, {},
         ""},
        {"pasteRawSettingsSpecial", "Photo", "Paste RAW Settings (Special)…", "Ctrl+Alt+Shift+V",
         PasteRawSettingsSpecial::name, {}, ""},
        {"showXMPData", "Photo", "Show XMP Data", "Ctrl+Alt+I", ShowXMPData::name, {}, ""},
        {"resetXMPMetadata", "Photo", "Reset XMP Metadata", "Ctrl+Shift+X", ResetXMPMetadata::name, {},
         ""},
        {"exportRecognizedTags", "Photo", "Export Recognized Tags to XMP…", "",
         ExportRecognizedTags::name, {}, ""},
        {"exportPeople", "Photo", "Export People to XMP…", "", ExportPeopleXMP::name, {}, ""},
        {"convert", "Photo", "Convert…", "", ConvertImages::name, {}, ""},
        {"labelRed", "Label", "Red", "", SetColorLabel::name, SetColorLabel{XMPColorLabel::red}, ""},
        {"labelYellow", "Label", "Yellow", "", SetColorLabel::name, SetColorLabel{XMPColorLabel::yellow}, ""},
        {"labelGreen", "Label", "Green", "", SetColorLabel::name, SetColorLabel{XMPColorLabel::green}, ""},
        {"labelBlue", "Label", "Blue", "", SetColorLabel::name, SetColorLabel{XMPColorLabel::blue}, ""},
        {"labelPurple", "Label", "Purple", "", SetColorLabel::name, SetColorLabel{XMPColorLabel::purple}, ""},
        // "None" posts no label: it takes the label off.
        {"labelNone", "Label", "None", "", SetColorLabel::name, SetColorLabel{}, ""},
        {"rotateClockwise", "Transform", "Rotate Clockwise", "Ctrl+R", RotateImage::name,
         RotateImage{RotationDirection::clockwise}, ""},
        {"rotateCounterClockwise", "Transform", "Rotate Counter-Clockwise", "Ctrl+Shift+R",
         RotateImage::name, RotateImage{RotationDirection::counterClockwise}, ""},
        {"showInFinder", "Transform", "Show in File Manager", "Ctrl+Alt+R", ShowInFinder::name, {}, ""},
        {"sendFeedback", "Help", "Send Feedback…", "Ctrl+Shift+F", "", {}, "showFeedbackPalette"},
        {"feedbackChat", "Help", "Feedback Chat", "Ctrl+Alt+F", "", {}, "showFeedbackPalette"},
    };
    // clang-format on
    ASSERT_EQ(std::size(rows), menuCommands.size());
    // Rows and commands are matched by index, so a new command needs its row at the same position.
    // The size check before the loop keeps rows[i] within bounds.
    for (std::size_t i = 0; i < menuCommands.size(); ++i) {
        const Row& row = rows[i];
        const MenuCommand& command = menuCommands[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(command.id, row.id);
        EXPECT_EQ(command.menu, row.menu);
        EXPECT_EQ(command.title, row.title);
        // The shortcut is compared in its text form; a command without a shortcut must give an
        // empty text.
        EXPECT_EQ(portableShortcutText(command.shortcut), row.shortcut);

        // Both lists are emptied first, so that only this command's effect is judged.
        posted.clear();
        calls.clear();
        performMenuCommand(command);
        if (!row.notification.empty()) {
            // An assertion and not an expectation, because posted[0] is read right after it.
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].name, row.notification);
            EXPECT_NE(posted[0].event, nullptr) << "posted as its type";
            EXPECT_EQ(payloadOf(posted[0]), row.payload);
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_TRUE(posted.empty());
            // The recorders change no state. sendFeedback, the command before, has asked for the
            // palette, but paletteVisible is still false, and so feedbackChat is expected to show
            // the palette and not to hide it. In the same way settings opens its window because
            // preferencesShowing is false.
            EXPECT_EQ(calls, std::vector<std::string>{row.call});
        }
    }
}

// The texts are the contract between subsystems: renaming a constant must
// not change what is posted.
TEST(MenuCommandNotifications, KeepTheirTexts) {
    // The texts are written out and not taken from the constants, or the test would compare each
    // with itself. RestoreGridFocus and ShowPreferences are listed too, although no row of the
    // table above posts them.
    const std::pair<std::string_view, std::string_view> names[] = {
        {SelectAllImages::name, "SelectAllImages"},
        {FocusSearchField::name, "FocusSearchField"},
        {RestoreGridFocus::name, "RestoreGridFocus"},
        {ShowPreferences::name, "ShowPreferences"},
        {PublishPhotosOnline::name, "PublishPhotosOnline"},
        {QuickWebPublishToggle::name, "QuickWebPublishToggle"},
        {OpenPublishedWebPage::name, "OpenPublishedWebPage"},
        {PublishPublicWebGallery::name, "PublishPublicWebGallery"},
        {ShowPublishedGalleries::name, "ShowPublishedGalleries"},
        {DuplicateSelectedImages::name, "DuplicateSelectedImages"},
        {OpenEditWindow::name, "OpenEditWindow"},
        {CopyRawSettings::name, "CopyRawSettings"},
        {PasteRawSettings::name, "PasteRawSettings"},
        {PasteRawSettingsSpecial::name, "PasteRawSettingsSpecial"},
        {ShowXMPData::name, "ShowXMPData"},
        {ResetXMPMetadata::name, "ResetXMPMetadata"},
        {ExportRecognizedTags::name, "ExportRecognizedTags"},
        {ExportPeopleXMP::name, "ExportPeopleXMP"},
        {ConvertImages::name, "ConvertImages"},
        {SetColorLabel::name, "SetColorLabel"},
        {RotateImage::name, "RotateImage"},
        {ShowInFinder::name, "ShowInFinder"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

// While the grid has the keyboard, Edit ▸ Copy and Paste are the develop
// settings': so titled, enabled with a selection (Paste only once something
// was copied) and posting their notifications; otherwise the focused view's.
TEST_F(MenuCommandsTest, EditCopyAndPasteAreTheDevelopSettingsWhileTheGridHasTheKeyboard) {
    // The two hooks below refer to these locals, so they may be asked only while the test body
    // runs; TearDown then drops them.
    bool gridFocused = false, selection = false;
    menuCommandHooks().gridHasKeyboard = [&] { return gridFocused; };
    menuCommandHooks().hasActionSelection = [&] { return selection; };
    // The first three fields are the situation: grid focus, a selection, and settings on the
    // clipboard. The others say what the command must then show and do.
    struct Case {
        bool grid, selection, payload;
        const char* id;
        const char* title;
        bool enabled;
        const char* did;  // the notification posted or the hook called
    };
    // Without grid focus the other two conditions change nothing: Copy is enabled in the first row
    // with neither of them. With it, Copy needs a selection, while Paste fails once for an empty
    // clipboard and once for a missing selection before both together enable it.
    const Case cases[] = {
        {false, false, false, "copy", "Copy", true, "viewCopy"},
        {false, true, true, "paste", "Paste", true, "viewPaste"},
        {true, true, false, "copy", "Copy RAW Settings", true, "CopyRawSettings"},
        {true, false, true, "copy", "Copy RAW Settings", false, "CopyRawSettings"},
        {true, true, false, "paste", "Paste RAW Settings", false, "PasteRawSettings"},
        {true, true, true, "paste", "Paste RAW Settings", true, "PasteRawSettings"},
        {true, false, true, "paste", "Paste RAW Settings", false, "PasteRawSettings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.grid ? " grid" : "") +
                     (c.selection ? " selection" : "") + (c.payload ? " payload" : ""));
        gridFocused = c.grid;
        selection = c.selection;
        // A default payload already counts as something copied; only the empty optional leaves the
        // clipboard without settings.
        cameraraw::RawDevelopClipboard::setPayload(
            c.payload ? std::optional(cameraraw::DevelopPayload{}) : std::nullopt);
        const MenuCommand& command = *findMenuCommand(c.id);
        EXPECT_EQ(menuCommandTitle(command), c.title);
        EXPECT_EQ(isMenuCommandEnabled(command), c.enabled);
        posted.clear();
        calls.clear();
        // Performing does not ask whether the command is enabled: the rows with enabled false
        // still expect their notification. Whoever offers the command has to check
        // isMenuCommandEnabled first.
        performMenuCommand(command);
        // Calls and posted names go into one list, so the comparison with a single entry also
        // proves that the other route was not taken.
        std::vector<std::string> did(calls);
        for (const auto& n : posted) did.emplace_back(n.name);
        EXPECT_EQ(did, std::vector<std::string>{c.did});
    }
    // The clipboard is shared by the process and would otherwise carry the last case's payload
    // into later tests.
    cameraraw::RawDevelopClipboard::clear();
}

TEST_F(MenuCommandsTest, MenusFollowTheMenuBarOrderAndShortcutsAreDistinct) {
    // This index only moves forward. Menus without commands are skipped, but a command whose menu
    // has already been passed runs the index to the end and fails: an Edit command placed after a
    // Share one, for example.
    std::size_t menu = 0;
    std::vector<std::string> shortcuts;
    for (const MenuCommand& command : menuCommands) {
        while (menu < menuBarMenus.size() && menuBarMenus[menu] != command.menu) ++menu;
        ASSERT_LT(menu, menuBarMenus.size()) << command.id << " is out of menu order";
        const std::string text = portableShortcutText(command.shortcut);
        // Commands without a shortcut are left out, or the second empty text would count as a
        // duplicate.
        if (text.empty()) continue;
        EXPECT_EQ(std::ranges::count(shortcuts, text), 0) << text << " is used twice";
        shortcuts.push_back(text);
    }
}

TEST_F(MenuCommandsTest, SettingsGoesToTheShowingHostWindowElseOpensTheSettingsWindow) {
    // While the host shows the preferences, the command posts a notification for it and opens no
    // window of its own.
    preferencesShowing = true;
    perform("settings");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, ShowPreferences::name);
    EXPECT_NE(posted[0].as<ShowPreferences>(), nullptr);
    EXPECT_TRUE(calls.empty());

    preferencesShowing = false;
    perform("settings");
    // Still the one notification from the first half: the second run posted nothing and called the
    // hook instead.
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"showSettingsWindow"});
}

TEST_F(MenuCommandsTest, SharingWithoutACurrentFolderOnlyPlaysTheAlertSound) {
    // The hook now answers with no folder, so the share itself must not start; the sound is the
    // only sign the user gets.
    currentDirectory.reset();
    perform("shareCurrentFolder");
    EXPECT_EQ(calls, std::vector<std::string>{"alertSound"});
    EXPECT_TRUE(posted.empty());
}

TEST_F(MenuCommandsTest, FeedbackItemsShowAndToggleThePaletteAndRememberIt) {
    // The palette is already visible, and Send Feedback shows it all the same: this command does
    // not toggle.
    paletteVisible = true;
    perform("sendFeedback");
    EXPECT_EQ(calls, std::vector<std::string>{"showFeedbackPalette"});
    EXPECT_EQ(paletteKey(), true);

    calls.clear();
    // Feedback Chat does toggle. It asks whether the palette is visible, hides it in that case and
    // stores false, so the stored key follows each change.
    perform("feedbackChat");
    EXPECT_EQ(calls, std::vector<std::string>{"hideFeedbackPalette"});
    EXPECT_EQ(paletteKey(), false);

    calls.clear();
    // The recorder for hiding leaves this field as it is, so the test itself has to record that
    // the palette is gone.
    paletteVisible = false;
    perform("feedbackChat");
    EXPECT_EQ(calls, std::vector<std::string>{"showFeedbackPalette"});
    EXPECT_EQ(paletteKey(), true);
}

TEST_F(MenuCommandsTest, BackAndForwardFollowTheHistory) {
    canGoForward = true;
    // canGoBack is still false here, yet the enclosing folder can be opened: that item does not
    // depend on the history.
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("enclosingFolder")));
    EXPECT_FALSE(isMenuCommandEnabled(*findMenuCommand("back")));
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("forward")));
    canGoBack = true;
    canGoForward = false;
    EXPECT_TRUE(isMenuCommandEnabled(*findMenuCommand("back")));
    EXPECT_FALSE(isMenuCommandEnabled(*findMenuCommand("forward")));
    // An unknown id gives a null pointer, which the helper perform checks for.
    EXPECT_EQ(findMenuCommand("nothing"), nullptr);
}

TEST_F(MenuCommandsTest, EditImageTitleFollowsTheSelectedImagesTarget) {
    using K = EditImageTarget::Kind;
    std::optional<EditImageTarget> target;
    // The hook reads the local each time a title is asked for, so assigning target is enough to
    // change the title of the same command.
    menuCommandHooks().editImageTarget = [&] { return target; };
    const MenuCommand& editImage = *findMenuCommand("editImage");
    EXPECT_EQ(menuCommandTitle(editImage), "Edit Image...");
    // An image that this program edits itself gets the same title as no target at all.
    target = EditImageTarget{K::thisProgram, {}};
    EXPECT_EQ(menuCommandTitle(editImage), "Edit Image...");
    target = EditImageTarget{K::systemDefault, {}};
    EXPECT_EQ(menuCommandTitle(editImage), "Open in Default App");
    // The application's name is used only for this kind and is put into the title as it stands.
    target = EditImageTarget{K::application, "Darkroom Editor"};
    EXPECT_EQ(menuCommandTitle(editImage), "Edit in Darkroom Editor");
    // The title has changed but the effect has not: the same notification goes out for an outside
    // application as well.
    perform("editImage");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "OpenEditWindow");
    // The target concerns the edit command alone; another command keeps the title from its table
    // entry.
    EXPECT_EQ(menuCommandTitle(*findMenuCommand("find")), "Find…");
}

}  // namespace
}  // namespace quillmarsh

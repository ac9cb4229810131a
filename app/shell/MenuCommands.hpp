// The menu bar's commands as one constant table (menu, title, shortcut, and
// the notification or action of every item) and the function that performs
// an item. Main thread; no user interface code here.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/grid/GridNotifications.hpp"
#include "app/preferences/PreferencesNotifications.hpp"
#include "app/search/SearchNotifications.hpp"
#include "platform/URL.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

// A key with its modifiers. `command` is the primary modifier (Ctrl on this
// system), `option` the alternate one (Alt). `key` is a lower-case letter, a
// punctuation character, or "Up", "Left", "Right"; empty: no shortcut.
struct MenuShortcut {
    std::string_view key{};
    bool command = false;
    bool shift = false;
    bool option = false;

    bool empty() const { return key.empty(); }
};

enum class MenuAction {
    post,                // posts `notification` with the item's user info
    showSettings,        // "ShowPreferences" to the showing host window, else the settings window
    checkForUpdates,     // the software updater's check
    shareCurrentFolder,  // starts sharing the current folder; none: alert sound
    showFeedback,        // shows the feedback palette
    toggleFeedback,      // hides the showing feedback palette, else shows it
    goToParentFolder,
    goBack,
    goForward,
    undo,  // the browser's last gesture
    redo,
};

struct MenuCommand {
    std::string_view id{};     // stable identity of the item
    std::string_view menu{};   // title of the menu that holds it
    std::string_view title{};  // English title, also the localisation key
    MenuShortcut shortcut{};
    MenuAction action = MenuAction::post;
    std::string_view notification{};  // for MenuAction::post
    // One user-info entry; an empty key posts without user info.
    std::string_view userInfoKey{};
    std::string_view userInfoValue{};
    bool separatorBefore = false;  // a divider above the item in its menu
};

// The menu commands the main window's root view (NewContentView) carries out.
inline constexpr std::string_view publishPhotosOnlineNotification = "PublishPhotosOnline";
inline constexpr std::string_view quickWebPublishToggleNotification = "QuickWebPublishToggle";
inline constexpr std::string_view openPublishedWebPageNotification = "OpenPublishedWebPage";
inline constexpr std::string_view publishPublicWebGalleryNotification = "PublishPublicWebGallery";
inline constexpr std::string_view showPublishedGalleriesNotification = "ShowPublishedGalleries";
inline constexpr std::string_view showXMPDataNotification = "ShowXMPData";
inline constexpr std::string_view showInFinderNotification = "ShowInFinder";
inline constexpr std::string_view openEditWindowNotification = "OpenEditWindow";
inline constexpr std::string_view copyRawSettingsNotification = "CopyRawSettings";
inline constexpr std::string_view pasteRawSettingsNotification = "PasteRawSettings";
inline constexpr std::string_view pasteRawSettingsSpecialNotification = "PasteRawSettingsSpecial";

// Menus in menu-bar order. "View" holds only the "Sort By" submenu.
inline constexpr std::array<std::string_view, 9> menuBarMenus{
    "File", "Edit", "View", "Share", "Go", "Photo", "Label", "Transform", "Help"};
inline constexpr std::string_view sortBySubmenuTitle = "Sort By";

// Every item in menu order, top to bottom within each menu.
// clang-format off
inline constexpr std::array<MenuCommand, 36> menuCommands{{
    // The program's settings and updates; the File menu offers no new-window or print item.
    {"settings", "File", "Settings…", {",", true}, MenuAction::showSettings},
    {"checkForUpdates", "File", "Check for Updates…", {}, MenuAction::checkForUpdates},
    // Their titles name the gesture they undo or redo.
    {"undo", "Edit", "Undo", {"z", true}, MenuAction::undo},
    {"redo", "Edit", "Redo", {"z", true, true}, MenuAction::redo},
    {"selectAll", "Edit", "Select All", {"a", true}, MenuAction::post, selectAllImagesNotification},
    {"find", "Edit", "Find…", {"f", true}, MenuAction::post, focusSearchFieldNotification, {}, {}, true},
    {"publishPhotosOnline", "Share", "Publish Photos Online…", {"p", true, true}, MenuAction::post,
     publishPhotosOnlineNotification},
    {"quickWebPublishToggle", "Share", "Publish / Unpublish Web…", {"j", true}, MenuAction::post,
     quickWebPublishToggleNotification},
    {"openPublishedWebPage", "Share", "Open Web Page in Browser", {"b", true}, MenuAction::post,
     openPublishedWebPageNotification},
    {"shareGallery", "Share", "Share Gallery via Cloud…", {}, MenuAction::post,
     publishPublicWebGalleryNotification, {}, {}, true},
    {"shareCurrentFolder", "Share", "Share Current Folder via Cloud…", {},
     MenuAction::shareCurrentFolder},
    {"publishedGalleries", "Share", "Published Galleries…", {}, MenuAction::post,
     showPublishedGalleriesNotification, {}, {}, true},
    {"enclosingFolder", "Go", "Enclosing Folder", {"Up", true}, MenuAction::goToParentFolder},
    {"back", "Go", "Back", {"Left", true}, MenuAction::goBack},
    {"forward", "Go", "Forward", {"Right", true}, MenuAction::goForward},
    {"duplicate", "Photo", "Duplicate (Alias)", {"d", true}, MenuAction::post,
     duplicateSelectedImagesNotification},
    // Its title follows the selected image; this is the title without one.
    {"editImage", "Photo", "Edit Image...", {"e", true}, MenuAction::post, openEditWindowNotification, {},
     {}, true},
    {"copyRawSettings", "Photo", "Copy RAW Settings", {"c", true, false, true}, MenuAction::post,
     copyRawSettingsNotification, {}, {}, true},
    {"pasteRawSettings", "Photo", "Paste RAW Settings", {"v", true, false, true}, MenuAction::post,
     pasteRawSettingsNotification},
    {"pasteRawSettingsSpecial", "Photo", "Paste RAW Settings (Special)…", {"v", true, true, true},
     MenuAction::post, pasteRawSettingsSpecialNotification},
    {"showXMPData", "Photo", "Show XMP Data", {"i", true, false, true}, MenuAction::post,
     showXMPDataNotification, {}, {}, true},
    {"resetXMPMetadata", "Photo", "Reset XMP Metadata", {"x", true, true}, MenuAction::post,
     resetXMPMetadataNotification},
    {"exportRecognizedTags", "Photo", "Export Recognized Tags to XMP…", {}, MenuAction::post,
     exportRecognizedTagsNotification},
    {"exportPeople", "Photo", "Export People to XMP…", {}, MenuAction::post, exportPeopleXMPNotification},
    {"convert", "Photo", "Convert…", {}, MenuAction::post, convertImagesNotification, {}, {}, true},
    // The grid's own keys set labels: no shortcuts here.
    {"labelRed", "Label", "Red", {}, MenuAction::post, setColorLabelNotification, colorLabelKey, "Red"},
    {"labelYellow", "Label", "Yellow", {}, MenuAction::post, setColorLabelNotification, colorLabelKey, "Yellow"},
    {"labelGreen", "Label", "Green", {}, MenuAction::post, setColorLabelNotification, colorLabelKey, "Green"},
    {"labelBlue", "Label", "Blue", {}, MenuAction::post, setColorLabelNotification, colorLabelKey, "Blue"},
    {"labelPurple", "Label", "Purple", {}, MenuAction::post, setColorLabelNotification, colorLabelKey, "Purple"},
    {"labelNone", "Label", "None", {}, MenuAction::post, setColorLabelNotification, {}, {}, true},
    {"rotateClockwise", "Transform", "Rotate Clockwise", {"r", true}, MenuAction::post,
     rotateImageNotification, rotationDirectionKey, clockwiseDirection},
    {"rotateCounterClockwise", "Transform", "Rotate Counter-Clockwise", {"r", true, true},
     MenuAction::post, rotateImageNotification, rotationDirectionKey, counterClockwiseDirection},
    {"showInFinder", "Transform", "Show in File Manager", {"r", true, false, true}, MenuAction::post,
     showInFinderNotification, {}, {}, true},
    {"sendFeedback", "Help", "Send Feedback…", {"f", true, true}, MenuAction::showFeedback},
    {"feedbackChat", "Help", "Feedback Chat", {"f", true, false, true},
     MenuAction::toggleFeedback},
}};
// clang-format on

// The item with this id, or null.
const MenuCommand* findMenuCommand(std::string_view id);

// The shortcut in the portable text form of this system's key sequences:
// "Ctrl+Alt+Shift+V", "Ctrl+Up", "Ctrl+,"; empty without a shortcut.
std::string portableShortcutText(const MenuShortcut& shortcut);

// The user info the item posts: nullopt when it posts none.
std::optional<platform::ValueMap> menuCommandUserInfo(const MenuCommand& command);

// What "Edit Image..." would open the selected image with.
struct EditImageTarget {
    enum class Kind { thisProgram, systemDefault, application };
    Kind kind = Kind::thisProgram;
    std::string applicationName;  // display name, for Kind::application
};

// What the commands reach outside the notification center. The user
// interface installs them at launch; an empty hook does nothing, except the
// folder hooks, which default to FolderManager::shared(), and undo and redo,
// which default to BrowserUndo::shared().
struct MenuCommandHooks {
    // The preferences host window exists and is visible or minimised.
    std::function<bool()> preferencesHostShowing;
    std::function<void()> showSettingsWindow;
    // The software updater's user-initiated check.
    std::function<void()> checkForUpdates;
    std::function<void(const platform::URL&)> startFolderShare;
    // The feedback palette: whether its panel exists and is visible; show it
    // (built on first use, in front, key); hide it.
    std::function<bool()> feedbackPaletteVisible;
    std::function<void()> showFeedbackPalette;
    std::function<void()> hideFeedbackPalette;
    // Folder navigation.
    std::function<std::optional<platform::URL>()> currentDirectory;
    std::function<bool()> canGoBack;     // navigation history not empty
    std::function<bool()> canGoForward;  // forward history not empty
    std::function<void()> goToParentFolder;
    std::function<void()> goBack;
    std::function<void()> goForward;
    // Edit ▸ Undo and Redo; empty: the browser's undo.
    std::function<void()> undo;
    std::function<void()> redo;
    // The edit target of the selected image; nullopt without a selected image.
    std::function<std::optional<EditImageTarget>()> editImageTarget;
};

// The process's hooks; main thread.
MenuCommandHooks& menuCommandHooks();
void resetMenuCommandHooksForTesting();

// The localised title of "Edit Image..." for the selected image's target:
// "Edit Image..." without a selection or for this program, "Open in Default
// App", or "Edit in " and the application's name.
std::string editImageMenuTitle(const std::optional<EditImageTarget>& target);

// The item's localised title now; "Edit Image..." follows the selection.
std::string menuCommandTitle(const MenuCommand& command);

// Whether the item can be chosen now: "Back" and "Forward" follow the
// history, "Undo" and "Redo" the browser's undo stacks, an item that posts needs an observer of its
// notification.
bool isMenuCommandEnabled(const MenuCommand& command);

// Carries the item out: posts its notification on the default center (no
// object) or calls its action. Main thread.
void performMenuCommand(const MenuCommand& command);

// Copy and Paste while the grid has the keyboard are the Photo menu's "Copy
// RAW Settings" and "Paste RAW Settings". Both need a selection; Paste also a
// copied payload on the develop clipboard.
const MenuCommand& gridClipboardCommand(bool paste);
bool isGridClipboardCommandEnabled(bool paste, bool hasSelection, bool clipboardHasPayload);

}  // namespace quillmarsh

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
#include "platform/NotificationCenter.hpp"
#include "platform/URL.hpp"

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
    post,                // calls `post`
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
    // The Edit menu's Copy and Paste: the develop settings of the selection
    // while the grid has the keyboard, else the focused view's own.
    copy,
    paste,
};

struct MenuCommand {
    std::string_view id{};     // stable identity of the item
    std::string_view menu{};   // title of the menu that holds it
    std::string_view title{};  // English title, also the localisation key
    MenuShortcut shortcut{};
    MenuAction action = MenuAction::post;
    // For MenuAction::post: the name of what it posts and the post itself,
    // on the default center.
    std::string_view notification{};
    void (*post)() = nullptr;
    bool separatorBefore = false;  // a divider above the item in its menu
};

// The menu commands the main window's root view (NewContentView) carries out.
struct PublishPhotosOnline {
    static constexpr std::string_view name = "PublishPhotosOnline";
};
struct QuickWebPublishToggle {
    static constexpr std::string_view name = "QuickWebPublishToggle";
};
struct OpenPublishedWebPage {
    static constexpr std::string_view name = "OpenPublishedWebPage";
};
struct PublishPublicWebGallery {
    static constexpr std::string_view name = "PublishPublicWebGallery";
};
struct ShowPublishedGalleries {
    static constexpr std::string_view name = "ShowPublishedGalleries";
};
struct ShowXMPData {
    static constexpr std::string_view name = "ShowXMPData";
};
struct ShowInFinder {
    static constexpr std::string_view name = "ShowInFinder";
};
struct OpenEditWindow {
    static constexpr std::string_view name = "OpenEditWindow";
};
struct CopyRawSettings {
    static constexpr std::string_view name = "CopyRawSettings";
};
struct PasteRawSettings {
    static constexpr std::string_view name = "PasteRawSettings";
};
struct PasteRawSettingsSpecial {
    static constexpr std::string_view name = "PasteRawSettingsSpecial";
};

// Posts E, or the given event, on the default center: a menu item's post.
template <platform::NotificationEvent E>
void postMenuEvent() {
    platform::NotificationCenter::defaultCenter().post(E{});
}
template <XMPColorLabel::Value label>
void postColorLabel() {
    platform::NotificationCenter::defaultCenter().post(SetColorLabel{label});
}
template <RotationDirection direction>
void postRotation() {
    platform::NotificationCenter::defaultCenter().post(RotateImage{direction});
}

// Menus in menu-bar order. "View" holds only the "Sort By" submenu.
inline constexpr std::array<std::string_view, 9> menuBarMenus{
    "File", "Edit", "View", "Share", "Go", "Photo", "Label", "Transform", "Help"};
inline constexpr std::string_view sortBySubmenuTitle = "Sort By";

// Every item in menu order, top to bottom within each menu.
// clang-format off
inline constexpr std::array<MenuCommand, 38> menuCommands{{
    // The program's settings and updates; the File menu offers no new-window or print item.
    {"settings", "File", "Settings…", {",", true}, MenuAction::showSettings},
    {"checkForUpdates", "File", "Check for Updates…", {}, MenuAction::checkForUpdates},
    // Their titles name the gesture they undo or redo.
    {"undo", "Edit", "Undo", {"z", true}, MenuAction::undo},
    {"redo", "Edit", "Redo", {"z", true, true}, MenuAction::redo},
    {"copy", "Edit", "Copy", {"c", true}, MenuAction::copy, {}, nullptr, true},
    {"paste", "Edit", "Paste", {"v", true}, MenuAction::paste},
    {"selectAll", "Edit", "Select All", {"a", true}, MenuAction::post, SelectAllImages::name,
     postMenuEvent<SelectAllImages>},
    {"find", "Edit", "Find…", {"f", true}, MenuAction::post, FocusSearchField::name,
     postMenuEvent<FocusSearchField>, true},
    {"publishPhotosOnline", "Share", "Publish Photos Online…", {"p", true, true}, MenuAction::post,
     PublishPhotosOnline::name, postMenuEvent<PublishPhotosOnline>},
    {"quickWebPublishToggle", "Share", "Publish / Unpublish Web…", {"j", true}, MenuAction::post,
     QuickWebPublishToggle::name, postMenuEvent<QuickWebPublishToggle>},
    {"openPublishedWebPage", "Share", "Open Web Page in Browser", {"b", true}, MenuAction::post,
     OpenPublishedWebPage::name, postMenuEvent<OpenPublishedWebPage>},
    {"shareGallery", "Share", "Share Gallery via Cloud…", {}, MenuAction::post,
     PublishPublicWebGallery::name, postMenuEvent<PublishPublicWebGallery>, true},
    {"shareCurrentFolder", "Share", "Share Current Folder via Cloud…", {},
     MenuAction::shareCurrentFolder},
    {"publishedGalleries", "Share", "Published Galleries…", {}, MenuAction::post,
     ShowPublishedGalleries::name, postMenuEvent<ShowPublishedGalleries>, true},
    {"enclosingFolder", "Go", "Enclosing Folder", {"Up", true}, MenuAction::goToParentFolder},
    {"back", "Go", "Back", {"Left", true}, MenuAction::goBack},
    {"forward", "Go", "Forward", {"Right", true}, MenuAction::goForward},
    {"duplicate", "Photo", "Duplicate (Alias)", {"d", true}, MenuAction::post,
     DuplicateSelectedImages::name, postMenuEvent<DuplicateSelectedImages>},
    // Its title follows the selected image; this is the title without one.
    {"editImage", "Photo", "Edit Image...", {"e", true}, MenuAction::post, OpenEditWindow::name,
     postMenuEvent<OpenEditWindow>, true},
    {"copyRawSettings", "Photo", "Copy RAW Settings", {"c", true, false, true}, MenuAction::post,
     CopyRawSettings::name, postMenuEvent<CopyRawSettings>, true},
    {"pasteRawSettings", "Photo", "Paste RAW Settings", {"v", true, false, true}, MenuAction::post,
     PasteRawSettings::name, postMenuEvent<PasteRawSettings>},
    {"pasteRawSettingsSpecial", "Photo", "Paste RAW Settings (Special)…", {"v", true, true, true},
     MenuAction::post, PasteRawSettingsSpecial::name, postMenuEvent<PasteRawSettingsSpecial>},
    {"showXMPData", "Photo", "Show XMP Data", {"i", true, false, true}, MenuAction::post,
     ShowXMPData::name, postMenuEvent<ShowXMPData>, true},
    {"resetXMPMetadata", "Photo", "Reset XMP Metadata", {"x", true, true}, MenuAction::post,
     ResetXMPMetadata::name, postMenuEvent<ResetXMPMetadata>},
    {"exportRecognizedTags", "Photo", "Export Recognized Tags to XMP…", {}, MenuAction::post,
     ExportRecognizedTags::name, postMenuEvent<ExportRecognizedTags>},
    {"exportPeople", "Photo", "Export People to XMP…", {}, MenuAction::post, ExportPeopleXMP::name,
     postMenuEvent<ExportPeopleXMP>},
    {"convert", "Photo", "Convert…", {}, MenuAction::post, ConvertImages::name,
     postMenuEvent<ConvertImages>, true},
    // The grid's own keys set labels: no shortcuts here.
    {"labelRed", "Label", "Red", {}, MenuAction::post, SetColorLabel::name,
     postColorLabel<XMPColorLabel::red>},
    {"labelYellow", "Label", "Yellow", {}, MenuAction::post, SetColorLabel::name,
     postColorLabel<XMPColorLabel::yellow>},
    {"labelGreen", "Label", "Green", {}, MenuAction::post, SetColorLabel::name,
     postColorLabel<XMPColorLabel::green>},
    {"labelBlue", "Label", "Blue", {}, MenuAction::post, SetColorLabel::name,
     postColorLabel<XMPColorLabel::blue>},
    {"labelPurple", "Label", "Purple", {}, MenuAction::post, SetColorLabel::name,
     postColorLabel<XMPColorLabel::purple>},
    {"labelNone", "Label", "None", {}, MenuAction::post, SetColorLabel::name,
     postMenuEvent<SetColorLabel>, true},
    {"rotateClockwise", "Transform", "Rotate Clockwise", {"r", true}, MenuAction::post,
     RotateImage::name, postRotation<RotationDirection::clockwise>},
    {"rotateCounterClockwise", "Transform", "Rotate Counter-Clockwise", {"r", true, true},
     MenuAction::post, RotateImage::name, postRotation<RotationDirection::counterClockwise>},
    {"showInFinder", "Transform", "Show in File Manager", {"r", true, false, true}, MenuAction::post,
     ShowInFinder::name, postMenuEvent<ShowInFinder>, true},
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
    // Edit ▸ Copy and Paste: whether the grid has the keyboard (it is the
    // focus of the active main window); whether the selection commands act on
    // holds an image; the focused view's own Copy or Paste otherwise.
    std::function<bool()> gridHasKeyboard;
    std::function<bool()> hasActionSelection;
    std::function<void(bool paste)> focusedViewClipboard;
};

// The process's hooks; main thread.
MenuCommandHooks& menuCommandHooks();
void resetMenuCommandHooksForTesting();

// The localised title of "Edit Image..." for the selected image's target:
// "Edit Image..." without a selection or for this program, "Open in Default
// App", or "Edit in " and the application's name.
std::string editImageMenuTitle(const std::optional<EditImageTarget>& target);

// The item's localised title now; "Edit Image..." follows the selection, and
// Copy and Paste read "Copy RAW Settings" and "Paste RAW Settings" while the
// grid has the keyboard.
std::string menuCommandTitle(const MenuCommand& command);

// Whether the item can be chosen now: "Back" and "Forward" follow the
// history, "Undo" and "Redo" the browser's undo stacks, Copy and Paste while
// the grid has the keyboard `isGridClipboardCommandEnabled`; every other item
// is enabled, an item that posts even while nothing observes its notification.
bool isMenuCommandEnabled(const MenuCommand& command);

// Carries the item out: posts its notification on the default center (no
// object) or calls its action. Main thread.
void performMenuCommand(const MenuCommand& command);

// Copy and Paste while the grid has the keyboard post "CopyRawSettings" and
// "PasteRawSettings". Both need a selection; Paste also a copied payload on
// the develop clipboard.
bool isGridClipboardCommandEnabled(bool paste, bool hasSelection, bool clipboardHasPayload);

}  // namespace quillmarsh

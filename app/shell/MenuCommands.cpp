/*
 * Gives menu commands their titles, enabled states and effects at the moment they are asked for.
 * One shared set of hooks stands between the commands and the rest of the program: where a hook
 * for navigation, undo or the current folder is unset, performing a command falls back to the
 * shared FolderManager or BrowserUndo. Copy and paste change meaning with the keyboard focus, and
 * title, enabled state and action all ask gridHasKeyboard so that they agree.
 */
#include "app/shell/MenuCommands.hpp"

#include <algorithm>
#include <cctype>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/folders/FolderManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

MenuCommandHooks& hooksStorage() {
    // Built on first use, so code that sets hooks early doesn't depend on the initialisation order
    // of other globals.
    static MenuCommandHooks hooks;
    return hooks;
}

bool gridHasKeyboard() {
    const auto& hook = hooksStorage().gridHasKeyboard;
    // An unset hook counts as no, which sends copy and paste to the focused view.
    return hook && hook();
}

void showFeedbackPalette(const MenuCommandHooks& hooks) {
    if (hooks.showFeedbackPalette) hooks.showFeedbackPalette();
    // Stored even when no hook shows the palette, so the setting records the request.
    platform::UserDefaults::standard().set(FeedbackDefaults::paletteVisible.key(), true);
}

}  // namespace

// The result points into menuCommands itself and is null for an unknown id.
const MenuCommand* findMenuCommand(std::string_view id) {
    const auto it = std::ranges::find(menuCommands, id, &MenuCommand::id);
    return it == menuCommands.end() ? nullptr : &*it;
}

// The modifiers come in a fixed order, whatever was set first: command and shift with "z" give
// "Ctrl+Shift+Z". A key name longer than one character, such as "Left", is kept as written.
std::string portableShortcutText(const MenuShortcut& shortcut) {
    if (shortcut.empty()) return {};
    std::string text;
    if (shortcut.command) text += "Ctrl+";
    if (shortcut.option) text += "Alt+";
    if (shortcut.shift) text += "Shift+";
    if (shortcut.key.size() == 1) {
        // std::toupper is undefined for negative values other than EOF, which a plain char can
        // hold; hence the unsigned char.
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(shortcut.key[0])));
    } else {
        text += shortcut.key;
    }
    return text;
}

MenuCommandHooks& menuCommandHooks() {
    return hooksStorage();
}

void resetMenuCommandHooksForTesting() {
    // With every hook empty again, the shared objects are back in use.
    hooksStorage() = {};
}

std::string editImageMenuTitle(const std::optional<EditImageTarget>& target) {
    if (!target || target->kind == EditImageTarget::Kind::thisProgram)
        return platform::L10n::text("Edit Image...", "Edit Image...");
    if (target->kind == EditImageTarget::Kind::systemDefault)
        return platform::L10n::text("Open in Default App", "Open in Default App");
    return platform::L10n::format(platform::L10n::text("Edit in %@", "Edit in %@"),
                                  target->applicationName);
}

// The text follows the current state, so a caller that keeps it has to ask again when the undo
// gesture, the keyboard focus or the edit target changes.
std::string menuCommandTitle(const MenuCommand& command) {
    if (command.action == MenuAction::undo || command.action == MenuAction::redo) {
        const bool undo = command.action == MenuAction::undo;
        const auto gesture =
            undo ? BrowserUndo::shared().undoActionName() : BrowserUndo::shared().redoActionName();
        // Without a gesture to name, the command's plain title is used. Otherwise the gesture is
        // localised first and then put into the localised pattern, a gesture "Move" giving "Undo
        // Move".
        if (!gesture) return platform::L10n::text(command.title, command.title);
        const char* pattern = undo ? "Undo %@" : "Redo %@";
        return platform::L10n::format(platform::L10n::text(pattern, pattern),
                                      platform::L10n::text(*gesture, *gesture));
    }
    if ((command.action == MenuAction::copy || command.action == MenuAction::paste) &&
        gridHasKeyboard()) {
        const char* title =
            command.action == MenuAction::paste ? "Paste RAW Settings" : "Copy RAW Settings";
        return platform::L10n::text(title, title);
    }
    // Recognised by its id, not by its action.
    if (command.id == "editImage") {
        const auto& target = hooksStorage().editImageTarget;
        return editImageMenuTitle(target ? target() : std::nullopt);
    }
    return platform::L10n::text(command.title, command.title);
}

bool isMenuCommandEnabled(const MenuCommand& command) {
    const MenuCommandHooks& hooks = hooksStorage();
    switch (command.action) {
        case MenuAction::goBack:
            return hooks.canGoBack ? hooks.canGoBack()
                                   : FolderManager::shared().history().canGoBack();
        case MenuAction::goForward:
            return hooks.canGoForward ? hooks.canGoForward()
                                      : FolderManager::shared().history().canGoForward();
        case MenuAction::undo:
            // Undo and redo ask BrowserUndo here even when a hook would carry them out.
            return BrowserUndo::shared().undoActionName().has_value();
        case MenuAction::redo:
            return BrowserUndo::shared().redoActionName().has_value();
        case MenuAction::copy:
        case MenuAction::paste:
            // Outside the grid both stay enabled, as the focused view decides what to do with
            // them. In the grid they need a selection, and an unset hasActionSelection counts as
            // none.
            if (!gridHasKeyboard()) return true;
            return isGridClipboardCommandEnabled(
                command.action == MenuAction::paste,
                hooks.hasActionSelection && hooks.hasActionSelection(),
                cameraraw::RawDevelopClipboard::payload().has_value());
        default:
            // An item that posts stays enabled while nothing observes it: the
            // post then has no effect.
            return true;
    }
}

void performMenuCommand(const MenuCommand& command) {
    // A copy, so that a hook may replace the hooks while it runs.
    const MenuCommandHooks hooks = hooksStorage();
    switch (command.action) {
        case MenuAction::post:
            if (command.post) command.post();
            return;
        case MenuAction::showSettings:
            // A preferences host that is already showing gets a notification; the settings window
            // is asked for only when there is none.
            if (hooks.preferencesHostShowing && hooks.preferencesHostShowing()) {
                platform::NotificationCenter::defaultCenter().post(ShowPreferences{});
            } else if (hooks.showSettingsWindow) {
                hooks.showSettingsWindow();
            }
            return;
        case MenuAction::checkForUpdates:
            if (hooks.checkForUpdates) hooks.checkForUpdates();
            return;
        case MenuAction::shareCurrentFolder: {
            // A set hook replaces the folder manager's answer completely: if it returns none, the
            // alert sounds although the manager may have a current folder.
            const std::optional<platform::URL> folder =
                hooks.currentDirectory ? hooks.currentDirectory()
                                       : FolderManager::shared().currentDirectory.get();
            if (!folder) {
                platform::playAlertSound();
            } else if (hooks.startFolderShare) {
                hooks.startFolderShare(*folder);
            }
            return;
        }
        case MenuAction::showFeedback:
            showFeedbackPalette(hooks);
            return;
        case MenuAction::toggleFeedback:
            if (hooks.feedbackPaletteVisible && hooks.feedbackPaletteVisible()) {
                if (hooks.hideFeedbackPalette) hooks.hideFeedbackPalette();
                // The setting is cleared even if no hook hides the palette, mirroring how showing
                // it is recorded.
                platform::UserDefaults::standard().set(FeedbackDefaults::paletteVisible.key(),
                                                       false);
            } else {
                showFeedbackPalette(hooks);
            }
            return;
        case MenuAction::goToParentFolder:
            hooks.goToParentFolder ? hooks.goToParentFolder()
                                   : FolderManager::shared().goToParentFolder();
            return;
        case MenuAction::goBack:
            hooks.goBack ? hooks.goBack() : FolderManager::shared().goBack();
            return;
        case MenuAction::goForward:
            hooks.goForward ? hooks.goForward() : FolderManager::shared().goForward();
            return;
        case MenuAction::undo:
            // Both branches of the conditional must be void, so the result of BrowserUndo's undo
            // is discarded by the cast.
            hooks.undo ? hooks.undo() : (void)BrowserUndo::shared().undo();
            return;
        case MenuAction::redo:
            hooks.redo ? hooks.redo() : (void)BrowserUndo::shared().redo();
            return;
        case MenuAction::copy:
        case MenuAction::paste: {
            const bool paste = command.action == MenuAction::paste;
            // Asks the live hooks, not the copy taken above.
            if (gridHasKeyboard()) {
                auto& center = platform::NotificationCenter::defaultCenter();
                paste ? center.post(PasteRawSettings{}) : center.post(CopyRawSettings{});
            } else if (hooks.focusedViewClipboard) {
                hooks.focusedViewClipboard(paste);
            }
            return;
        }
    }
}

bool isGridClipboardCommandEnabled(bool paste, bool hasSelection, bool clipboardHasPayload) {
    // The payload matters only for paste: with a selection but an empty clipboard, copy is enabled
    // and paste is not.
    if (paste && !clipboardHasPayload) return false;
    return hasSelection;
}

}  // namespace quillmarsh

/*
 * Turns the menu command table into Qt menus and keeps Qt's view of an item apart from the core's.
 * The constructor makes the actions in table order, and object names (the English menu title or
 * the command id) tie them back to their entries. Opening a menu refreshes titles and enabled
 * states from the core, and closing it enables everything again, so a shortcut still reaches the
 * handler, which asks the core before performing the command. Windows outside the menu bar's reach
 * come in through performShortcut(), which ends in the same handlers. The hooks are a separate
 * static step that connects the core's commands to this layer's windows.
 */
#include "app/shell/ui/MainMenuBar.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>

#include "app/browser/GridSortStore.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/preferences/ui/PreferencesSheetHost.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/shell/BTUpdater.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/shell/ui/GridSortMenu.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

QString localised(std::string_view english) {
    return QString::fromStdString(platform::L10n::text(english, english));
}

}  // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : MainMenuBar(GridSortStore::shared(), parent) {}

// The table is walked once per menu, so items keep their table order inside a menu, and a menu
// without commands still appears. The handlers hold references to table entries, which must
// therefore outlive the actions.
MainMenuBar::MainMenuBar(GridSortStore& sortStore, QWidget* parent) : QMenuBar(parent) {
    for (std::string_view menuTitle : menuBarMenus) {
        QMenu* menu = addMenu(localised(menuTitle));
        // The untranslated title serves as the name, so lookups do not depend on the user's
        // language. The length is passed because a string_view need not end in a null byte.
        menu->setObjectName(QString::fromUtf8(menuTitle.data(), menuTitle.size()));
        if (menuTitle == "View") menu->addMenu(new GridSortMenu(sortStore, menu));
        bool first = true;
        for (const MenuCommand& command : menuCommands) {
            if (command.menu != menuTitle) continue;
            // A separator requested by the menu's first command is dropped, so the commands do not
            // start with a line.
            if (command.separatorBefore && !first) menu->addSeparator();
            first = false;
            QAction* action = menu->addAction(QString::fromStdString(menuCommandTitle(command)));
            action->setObjectName(QString::fromUtf8(command.id.data(), command.id.size()));
            if (!command.shortcut.empty())
                action->setShortcut(
                    QKeySequence(QString::fromStdString(portableShortcutText(command.shortcut)),
                                 QKeySequence::PortableText));
            // A shortcut reaches the core even while the item shows disabled;
            // the core's own check decides.
            connect(action, &QAction::triggered, this, [&command] {
                if (isMenuCommandEnabled(command)) performMenuCommand(command);
            });
        }
        // The system gives every program a Quit command; here the File menu
        // carries it.
        if (menuTitle == "File") {
            menu->addSeparator();
            QAction* quit = menu->addAction(localised("Quit"));
            quit->setObjectName("quit");
            quit->setShortcut(QKeySequence::Quit);
            connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
        }
        // Titles and enabled states are those of the moment the menu opens.
        connect(menu, &QMenu::aboutToShow, menu, [menu] {
            // The object name is the key back into the table. An action whose name finds no
            // command, such as a separator, keeps its text and state.
            for (QAction* action : menu->actions())
                if (const MenuCommand* command =
                        findMenuCommand(action->objectName().toStdString())) {
                    action->setText(QString::fromStdString(menuCommandTitle(*command)));
                    action->setEnabled(isMenuCommandEnabled(*command));
                }
        });
        // Qt does not fire the shortcut of a disabled action. Without this, an item greyed when
        // the menu was last open would stay deaf to its keys until the next opening, even if its
        // command had become available meanwhile.
        connect(menu, &QMenu::aboutToHide, menu, [menu] {
            for (QAction* action : menu->actions()) action->setEnabled(true);
        });
    }
}

// Fills empty hooks and leaves those already set, so a caller that wants its own must install it
// first, and a second call changes nothing.
void MainMenuBar::installDefaultHooks() {
    MenuCommandHooks& hooks = menuCommandHooks();
    if (!hooks.preferencesHostShowing)
        hooks.preferencesHostShowing = [] { return preferencesHostShowing(); };
    if (!hooks.showSettingsWindow) hooks.showSettingsWindow = [] { showSettingsWindow(); };
    if (!hooks.checkForUpdates)
        hooks.checkForUpdates = [] { BTUpdater::shared().checkForUpdates(); };
    if (!hooks.startFolderShare)
        hooks.startFolderShare = [](const platform::URL& folder) { startFolderShare(folder); };
    if (!hooks.feedbackPaletteVisible)
        hooks.feedbackPaletteVisible = [] {
            return PNWEFeedbackPaletteController::shared().isVisible();
        };
    if (!hooks.showFeedbackPalette)
        hooks.showFeedbackPalette = [] { PNWEFeedbackPaletteController::shared().show(); };
    if (!hooks.hideFeedbackPalette)
        hooks.hideFeedbackPalette = [] { PNWEFeedbackPaletteController::shared().hide(); };
    if (!hooks.editImageTarget) {
        // Without a selected image the answer is nullopt. Otherwise the preference for that file
        // decides: a chosen application (with its display name), the system default, or a
        // default-constructed target when it is neither.
        hooks.editImageTarget = []() -> std::optional<EditImageTarget> {
            auto image = SelectionManager::shared().selectedImageFile();
            if (!image) return std::nullopt;
            auto target = OpenWithPreferences::editTarget(image->url);
            if (auto* app = std::get_if<OpenWithPreferences::EditInApplication>(&target)) {
                return EditImageTarget{EditImageTarget::Kind::application,
                                       OpenWithPreferences::displayName(app->url)};
            }
            if (std::holds_alternative<OpenWithPreferences::EditInSystemDefault>(target))
                return EditImageTarget{EditImageTarget::Kind::systemDefault, {}};
            return EditImageTarget{};
        };
    }
}

namespace {

// Depth first, and the first match wins. A disabled menu hides its whole subtree, and an action
// that carries a submenu is searched through rather than matched itself.
QAction* actionWithShortcut(const QList<QAction*>& actions, const QKeySequence& keys) {
    for (QAction* action : actions) {
        if (!action->isEnabled()) continue;
        if (QMenu* menu = action->menu()) {
            if (QAction* found = actionWithShortcut(menu->actions(), keys)) return found;
        } else if (!action->isSeparator() && action->shortcuts().contains(keys)) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

// True means that an action was triggered, not that its command ran: the handler may still refuse
// when the core says the command is disabled.
bool MainMenuBar::performShortcut(const QKeySequence& keys) const {
    QAction* action = keys.isEmpty() ? nullptr : actionWithShortcut(actions(), keys);
    if (action) action->trigger();
    return action != nullptr;
}

// Looks one level deep, at the items directly inside the menus, so entries of a nested submenu are
// not found here.
QAction* MainMenuBar::actionFor(const QString& id) const {
    for (QAction* menuAction : actions())
        if (QMenu* menu = menuAction->menu())
            for (QAction* action : menu->actions())
                if (action->objectName() == id) return action;
    return nullptr;
}

}  // namespace quillmarsh

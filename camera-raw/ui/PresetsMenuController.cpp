/*
 * Creates the presets menu on the first install and puts it into the menu bar at a position worked
 * out from the titles already there. Later calls reuse the same menu and return early while its
 * item is still in the bar.
 */
#include "camera-raw/ui/PresetsMenuController.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <string>
#include <vector>

#include "camera-raw/PresetsMenuPlacement.hpp"
#include "platform/SharedInstance.hpp"

namespace cameraraw {

PresetsMenuController& PresetsMenuController::shared() {
    return platform::SharedInstance<PresetsMenuController>::get();
}

std::shared_ptr<PresetsMenuController> PresetsMenuController::makeSharedInstance() {
    // Uses `new` because the constructor is private and std::make_shared could not reach it.
    return std::shared_ptr<PresetsMenuController>(new PresetsMenuController);
}

PresetsMenuController::PresetsMenuController() = default;
PresetsMenuController::~PresetsMenuController() = default;

void PresetsMenuController::installInMainMenu(QMenuBar* menuBar) {
    if (!menuBar) return;
    if (!menu_) {
        menu_ = std::make_unique<QMenu>(
            QString::fromUtf8(presetsMenuTitle.data(), static_cast<int>(presetsMenuTitle.size())));
    }
    const QList<QAction*> actions = menuBar->actions();
    // The QPointer turns null if the item is deleted, and the menu is then inserted again.
    if (menuItem_ && actions.contains(menuItem_.data())) return;

    std::vector<std::string> titles;
    titles.reserve(static_cast<std::size_t>(actions.size()));
    // Strips the mnemonic mark, so "&Go" is compared as "Go".
    for (QAction* action : actions) titles.push_back(action->text().remove('&').toStdString());
    const std::size_t index = presetsMenuInsertionIndex(titles);
    // An index past the last title gives a null action, which makes insertMenu append.
    QAction* before = index < titles.size() ? actions[static_cast<qsizetype>(index)] : nullptr;
    menuItem_ = menuBar->insertMenu(before, menu_.get());
    rebuild();
}

void PresetsMenuController::rebuild() {
    // Clearing first keeps a repeated rebuild from stacking up placeholder items.
    menu_->clear();
    QAction* none = menu_->addAction(QStringLiteral("No saved presets"));
    none->setEnabled(false);
}

}  // namespace cameraraw

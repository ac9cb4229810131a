/*
 * Builds a checkable menu from the entries of items_ and keeps its check marks in step with the
 * store. A picked action calls choose on its entry, and refresh then reads the marks back, as it
 * also does when the store's subscription reports an order. Actions and entries are matched by
 * position alone, so entries() has to keep its length and order while the menu lives.
 */
#include "app/shell/ui/GridSortMenu.hpp"

#include <QAction>

#include "app/shell/MenuCommands.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

GridSortMenu::GridSortMenu(GridSortStore& store, QWidget* parent)
    : QMenu(QString::fromStdString(platform::L10n::text(sortBySubmenuTitle, sortBySubmenuTitle)),
            parent),
      items_(store) {
    const std::vector<GridSortMenuEntry> entries = items_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GridSortMenuEntry& entry = entries[i];
        if (entry.kind == GridSortMenuEntry::Kind::separator) {
            addSeparator();
            continue;
        }
        // Qt flips a checkable action's mark by itself when it is picked, so refresh must run even
        // if the choice changes nothing.
        QAction* action = addAction(QString::fromStdString(entry.label));
        action->setObjectName(QString::fromStdString(entry.identifier));
        action->setCheckable(true);
        // Every choice goes through the store; the checkmarks come back from it.
        connect(action, &QAction::triggered, this, [this, i] {
            items_.choose(items_.entries()[i]);
            refresh();
        });
    }
    subscription_ = store.subscribe([this](const GridSortOrder&) { refresh(); },
                                    platform::SubscribeOptions{.skipCurrent = true});
    refresh();
}

void GridSortMenu::refresh() {
    const std::vector<GridSortMenuEntry> entries = items_.entries();
    const QList<QAction*> menuActions = actions();
    for (std::size_t i = 0; i < entries.size() && i < static_cast<std::size_t>(menuActions.size());
         ++i)
        if (!menuActions[static_cast<qsizetype>(i)]->isSeparator())
            menuActions[static_cast<qsizetype>(i)]->setChecked(entries[i].checked);
}

}  // namespace quillmarsh

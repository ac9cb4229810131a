// The main window's menu bar, built from the menu command table: one menu per
// table menu, an action per item that performs it through the core, and the
// "Sort By" submenu in "View". Main thread only.
#pragma once

#include <QMenuBar>

namespace quillmarsh {

class GridSortStore;

class MainMenuBar : public QMenuBar {
public:
    // Over GridSortStore::shared().
    explicit MainMenuBar(QWidget* parent = nullptr);
    // `sortStore` must outlive the menu bar.
    explicit MainMenuBar(GridSortStore& sortStore, QWidget* parent = nullptr);

    // Installs the hooks this layer answers when none is installed yet: the
    // alert sound.
    static void installDefaultHooks();

    // The action of the table item `id`, or null.
    QAction* actionFor(const QString& id) const;
    // Triggers the enabled action of any menu (submenus too) whose shortcut
    // is `keys`: false when there is none. For windows of their own, whose
    // key presses the menu bar does not see.
    bool performShortcut(const QKeySequence& keys) const;
};

}  // namespace quillmarsh

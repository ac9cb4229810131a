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
};

}  // namespace quillmarsh

// The "Sort By" submenu: checkable items for the sort keys, the directions
// and folders-first, built from GridSortMenuItems and following the store's
// order. Main thread only.
#pragma once

#include <QMenu>

#include "app/browser/GridSortMenuItems.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class GridSortMenu : public QMenu {
public:
    // `store` must outlive the menu.
    explicit GridSortMenu(GridSortStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    GridSortMenuItems items_;
    platform::Subscription subscription_;
};

}  // namespace quillmarsh

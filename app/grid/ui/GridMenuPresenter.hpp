// The grid's context menus in Qt: a GridMenu becomes a QMenu whose History
// submenus are refilled each time they open and whose colour items answer
// their bare digit keys while open; the chosen item goes back as a value.
// Main thread only.
#pragma once

#include <QMenu>
#include <functional>

#include "app/grid/GridContextMenu.hpp"

namespace quillmarsh {

class GridQMenu : public QMenu {
    Q_OBJECT
public:
    using Refill = std::function<void(GridMenu&)>;
    using Perform = std::function<void(const GridMenuItem&)>;

    GridQMenu(GridMenu menu, Refill refill, Perform perform, QWidget* parent = nullptr);

    const GridMenu& model() const { return model_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill();

    GridMenu model_;
    Refill refill_;
    Perform perform_;
};

}  // namespace quillmarsh

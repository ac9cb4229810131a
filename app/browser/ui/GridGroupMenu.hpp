// The grid's grouping menu: a borderless button showing the grouping symbol
// (and, when asked, the caption "Group") whose menu picks a GridGrouping. It
// shows the grouping it is given and reports the user's choice. Main thread only.
#pragma once

#include <QColor>
#include <QToolButton>

#include "app/browser/GridGrouping.hpp"

class QActionGroup;

namespace quillmarsh {

class GridGroupMenu : public QToolButton {
    Q_OBJECT
public:
    explicit GridGroupMenu(QWidget* parent = nullptr);

    GridGrouping grouping() const { return grouping_; }
    // Shows `grouping`; emits nothing.
    void setGrouping(GridGrouping grouping);

    bool showsLabel() const { return showsLabel_; }
    void setShowsLabel(bool showsLabel);

    // The colour the symbol is drawn in now: the accent colour while grouped,
    // the secondary text colour otherwise.
    QColor symbolColor() const;

Q_SIGNALS:
    // The user chose an entry of the menu; grouping() already holds it.
    void groupingChosen(quillmarsh::GridGrouping grouping);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    GridGrouping grouping_ = GridGrouping::none;
    bool showsLabel_ = false;
    QActionGroup* entries_ = nullptr;
};

}  // namespace quillmarsh

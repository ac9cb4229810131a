/*
 * Builds a tool button whose popup menu has one checkable entry for each element of gridGroupings,
 * and shows the current grouping in its icon, tooltip, text and check marks. The constructor, the
 * setters and a palette change end in refresh(), which derives the whole look from grouping_ and
 * showsLabel_. Choosing an entry goes through setGrouping() first and emits groupingChosen
 * afterwards, so a listener already sees the new state.
 */
#include "app/browser/ui/GridGroupMenu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

constexpr int symbolSize = 16;               // logical pixels
constexpr qreal captionScale = 10.0 / 13.0;  // caption text against body text

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

GridGroupMenu::GridGroupMenu(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIconSize(QSize(symbolSize, symbolSize));
    QFont caption = font();
    // pointSizeF() is -1 for a font sized in pixels, which is then left unscaled; a 13-point font
    // becomes 10 points.
    if (caption.pointSizeF() > 0) caption.setPointSizeF(caption.pointSizeF() * captionScale);
    setFont(caption);

    auto* menu = new QMenu(this);
    entries_ = new QActionGroup(menu);
    entries_->setExclusive(true);
    for (const auto& entry : gridGroupings) {
        QAction* action = menu->addAction(qt(title(entry.grouping)));
        action->setCheckable(true);
        action->setData(static_cast<int>(entry.grouping));
        entries_->addAction(action);
        const GridGrouping grouping = entry.grouping;
        // triggered fires on activation and not on setChecked(), so the check marks set by
        // refresh() never report a choice.
        connect(action, &QAction::triggered, this, [this, grouping] {
            setGrouping(grouping);
            Q_EMIT groupingChosen(grouping);
        });
    }
    setMenu(menu);
    refresh();
}

void GridGroupMenu::setGrouping(GridGrouping grouping) {
    grouping_ = grouping;
    refresh();
}

void GridGroupMenu::setShowsLabel(bool showsLabel) {
    showsLabel_ = showsLabel;
    refresh();
}

QColor GridGroupMenu::symbolColor() const {
    return gridGroupMenuAppearance(grouping_).tintedWithAccent
               ? palette().color(QPalette::Highlight)
               : palette().color(QPalette::PlaceholderText);
}

void GridGroupMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The icon is a pixmap with its colour already painted in, so new palette colours show only
    // after it is drawn again.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void GridGroupMenu::refresh() {
    const auto appearance = gridGroupMenuAppearance(grouping_);
    setToolTip(qt(appearance.helpText));
    setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
        gridGroupSymbol, symbolSize, symbolColor(), devicePixelRatioF()))));
    for (QAction* action : entries_->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(grouping_));

    setToolButtonStyle(showsLabel_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setText(showsLabel_ ? qt(appearance.label) : QString());
    menu()->setTitle(qt(appearance.label));
    updateGeometry();
}

}  // namespace quillmarsh

#include "app/browser/ui/GridGroupMenu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace quillmarsh {

namespace {

constexpr int symbolSize = 16;               // logical pixels
constexpr qreal captionScale = 10.0 / 13.0;  // caption text against body text

// Three rounded rectangles held together: one tall on the left, two stacked
// on the right, inside a dashed outline.
QIcon groupSymbol(const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(symbolSize, symbolSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(color, 1.0, Qt::DotLine);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, symbolSize - 1.0, symbolSize - 1.0), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(3, 3, 4, 10), 1.2, 1.2);
    painter.drawRoundedRect(QRectF(9, 3, 4, 4.5), 1.2, 1.2);
    painter.drawRoundedRect(QRectF(9, 8.5, 4, 4.5), 1.2, 1.2);
    painter.end();
    return QIcon(pixmap);
}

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
    if (event->type() == QEvent::PaletteChange) refresh();
}

void GridGroupMenu::refresh() {
    const auto appearance = gridGroupMenuAppearance(grouping_);
    setToolTip(qt(appearance.helpText));
    setIcon(groupSymbol(symbolColor(), devicePixelRatioF()));
    for (QAction* action : entries_->actions())
        action->setChecked(action->data().toInt() == static_cast<int>(grouping_));

    setToolButtonStyle(showsLabel_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setText(showsLabel_ ? qt(appearance.label) : QString());
    menu()->setTitle(qt(appearance.label));
    updateGeometry();
}

}  // namespace quillmarsh

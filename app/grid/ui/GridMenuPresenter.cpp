/*
 * Turns a GridMenu model into a live QMenu. Items become actions, nested models become nested
 * GridQMenu objects sharing the same callbacks, and a chosen item is passed to the perform
 * callback. Menus marked with historyImage are refilled and rebuilt whenever they are about to
 * show. Title colours travel as action data, which a custom style reads back while drawing.
 */
#include "app/grid/ui/GridMenuPresenter.hpp"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <cmath>

#include "platform/FileSystem.hpp"
#include "platform/qt/ProgramStyle.hpp"

namespace quillmarsh {

namespace {

constexpr int swatchSize = 12;

QColor colorOf(GridColor argb) {
    return QColor::fromRgba(argb);
}

QIcon swatchIcon(GridColor argb) {
    QPixmap pixmap(swatchSize, swatchSize);
    // A new pixmap's contents are undefined, so the corners around the dot have to be cleared.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(argb));
    painter.drawEllipse(QRectF(0, 0, swatchSize, swatchSize));
    return QIcon(pixmap);
}

// The picture at the item's height, the width keeping its ratio (at least 1).
QIcon pictureIcon(const GridMenuItem& item, QSize& size) {
    QImage image;
    if (item.picture && !item.picture->isEmpty())
        image = QImage(item.picture->pixels->data(), item.picture->width, item.picture->height,
                       item.picture->width * 4, QImage::Format_RGBA8888)
                    .copy();
    else if (item.pictureFile && platform::FileSystem::checkRegularFile(item.pictureFile->path()))
        image = QImage(QString::fromStdString(item.pictureFile->path()));
    if (image.isNull()) return {};
    const double height = item.pictureHeight;
    // A 300 by 100 image at height 20 becomes 60 wide; a 1 by 200 one rounds to 0 and is raised to
    // 1, since a zero width would give an empty picture.
    const int width =
        std::max(1, static_cast<int>(
                        std::lround(double(image.width()) / std::max(image.height(), 1) * height)));
    size = QSize(width, static_cast<int>(height));
    return QIcon(
        QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// Draws the title of an enabled action whose data holds a colour in that
// colour; a disabled one keeps the disabled text colour.
class TitleColorStyle final : public platform::qt::ProgramStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && menu && item) {
            // The style option carries no action, so the action is found by the position of the
            // row being drawn.
            const QAction* action = menu->actionAt(item->rect.center());
            if (action && action->data().canConvert<QColor>()) {
                // The option is const, so the colours go into a copy. Several text roles are set
                // because styles differ in which one they read, and leaving out the Disabled group
                // keeps disabled titles grey.
                QStyleOptionMenuItem colored(*item);
                const QColor color = action->data().value<QColor>();
                for (auto group : {QPalette::Active, QPalette::Inactive})
                    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                        colored.palette.setColor(group, role, color);
                return ProgramStyle::drawControl(element, &colored, painter, widget);
            }
        }
        ProgramStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

// The base class is initialised before the members, so the title is read before menu is moved into
// model_.
GridQMenu::GridQMenu(GridMenu menu, Refill refill, Perform perform, QWidget* parent)
    : QMenu(QString::fromStdString(menu.title), parent),
      model_(std::move(menu)),
      refill_(std::move(refill)),
      perform_(std::move(perform)) {
    auto* style = new TitleColorStyle;
    // setStyle does not take ownership, so parenting the style to the menu is what deletes it.
    style->setParent(this);
    setStyle(style);
    if (model_.historyImage) {
        // aboutToShow comes before the menu appears, so the model is refreshed first and the
        // actions are then rebuilt from it.
        connect(this, &QMenu::aboutToShow, this, [this] {
            if (refill_) refill_(model_);
            fill();
        });
    }
    fill();
}

void GridQMenu::fill() {
    clear();
    // Starts invalid, at -1 by -1, and becomes valid with the first picture, so a menu without
    // pictures keeps the style's icon size.
    QSize largest;
    for (const GridMenuItem& item : model_.items) {
        if (item.separator) {
            addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(item.title);
        QAction* action = nullptr;
        if (item.submenu) {
            auto* sub = new GridQMenu(*item.submenu, refill_, perform_, this);
            action = addMenu(sub);
        } else {
            action = addAction(title);
            if (item.command != GridMenuCommand::none)
                connect(action, &QAction::triggered, this, [this, item] {
                    if (perform_) perform_(item);
                });
        }
        action->setEnabled(item.enabled);
        // Made checkable only when checked, so other items carry no check mark column state of
        // their own.
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.keyEquivalent.empty())
            action->setShortcut(QKeySequence(QString::fromStdString(item.keyEquivalent)));
        if (item.swatch) action->setIcon(swatchIcon(*item.swatch));
        QSize size;
        // A picture replaces a swatch set just before; if it cannot be loaded, the swatch stays.
        if (item.pictureHeight > 0)
            if (QIcon icon = pictureIcon(item, size); !icon.isNull()) {
                action->setIcon(icon);
                largest = largest.expandedTo(size);
            }
        // Read by TitleColorStyle, which recognises a coloured title by data that converts to
        // QColor.
        if (item.titleColor) action->setData(colorOf(*item.titleColor));
    }
    if (largest.isValid())
        setStyleSheet(QString("QMenu { icon-size: %1px; }").arg(largest.height()));
}

void GridQMenu::keyPressEvent(QKeyEvent* event) {
    const std::string text = event->text().toStdString();
    // Empty text, as from an arrow key, must not reach the search: it would match the first item
    // without a key equivalent. Keys with modifiers also go on to QMenu.
    if (!text.empty() && event->modifiers() == Qt::NoModifier) {
        // Searches this menu's own items, not those of submenus, and looks at the first match
        // alone; if that is disabled, QMenu handles the key.
        const auto it = std::ranges::find(model_.items, text, &GridMenuItem::keyEquivalent);
        if (it != model_.items.end() && it->enabled) {
            // Copied before closing, so the callback gets its own item even if model_ changes
            // meanwhile. The menu is closed before the action runs.
            const GridMenuItem chosen = *it;
            close();
            if (perform_) perform_(chosen);
            return;
        }
    }
    QMenu::keyPressEvent(event);
}

}  // namespace quillmarsh

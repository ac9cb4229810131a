/*
 * Lays out a row of path crumbs and turns clicks on them into navigation. setURL derives the crumb
 * list from the URL and rebuild then replaces the whole row of widgets, so crumbs_ and the buttons
 * change together. The handlers of a button hold their own copy of its crumb instead of an index
 * into crumbs_. A click ends in open and a context menu request in fillCrumbMenu.
 */
#include "app/sidebar/ui/PathBarView.hpp"

#include <QClipboard>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

// A name 40 wide in a font 15 high gives 4 + 16 + 5 + 40 + 4 = 69 by 2 + 16 + 2 = 20: the icon
// sets the height until the font grows taller than it.
QSize PathBarCrumbButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int content = std::max(iconSide, metrics.height());
    return {horizontalPadding + iconSide + iconGap + metrics.horizontalAdvance(text()) +
                horizontalPadding,
            verticalPadding + content + verticalPadding};
}

QRect PathBarCrumbButton::iconRect() const {
    return {horizontalPadding, (height() - iconSide) / 2, iconSide, iconSide};
}

// The name starts at 4 + 16 + 5 = 25. In a button narrower than 29 the width would turn negative,
// so it stops at 0.
QRect PathBarCrumbButton::textRect() const {
    const int left = horizontalPadding + iconSide + iconGap;
    const int lineHeight = QFontMetrics(font()).height();
    return {left, (height() - lineHeight) / 2, std::max(0, width() - left - horizontalPadding),
            lineHeight};
}

void PathBarCrumbButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Plain: no bezel; a pressed crumb dims while the mouse holds it.
    if (isDown()) painter.setOpacity(0.6);
    icon().paint(&painter, iconRect());
    painter.setFont(font());
    // The pen follows the foreground role, which is how rebuild dims a crumb without any state in
    // the button.
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

PathBarView::PathBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    outer->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget fills the viewport, which gives the trailing stretch room to push the
    // crumbs to the left.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    row_ = new QHBoxLayout(content);
    row_->setContentsMargins(8, 0, 8, 0);
    row_->setSpacing(4);
    row_->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void PathBarView::setURL(std::optional<platform::URL> url) {
    // An equal URL returns early. When there is no URL before or after, the crumb list must be
    // empty too, otherwise the crumbs are derived again.
    if (url == url_ && (url_ || crumbs_.empty())) return;
    url_ = std::move(url);
    // Reads url_, because url has just been moved from.
    crumbs_ = pathBarCrumbs(url_);
    rebuild();
}

void PathBarView::rebuild() {
    // takeAt gives up ownership of the item, and deleting an item does not delete its widget, so
    // both are deleted here. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both statics are shared by all path bars and outlive each rebuild, so icons already looked
    // up can be reused under their key.
    static QFileIconProvider provider;
    static PathBarIconCache<QIcon> icons;
    QFont font = this->font();
    font.setPixelSize(12);
    QColor separatorInk = palette().color(QPalette::PlaceholderText);
    separatorInk.setAlphaF(0.7f);
    const QImage separator =
        platform::qt::symbolImage("chevron.right", 9, separatorInk, devicePixelRatioF());
    for (std::size_t k = 0; k < crumbs_.size(); ++k) {
        const Crumb& crumb = crumbs_[k];
        if (k > 0) {
            auto* chevron = new QLabel(row_->parentWidget());
            chevron->setPixmap(QPixmap::fromImage(separator));
            row_->addWidget(chevron);
        }
        auto* button = new PathBarCrumbButton(row_->parentWidget());
        button->setIconSize(QSize(PathBarCrumbButton::iconSide, PathBarCrumbButton::iconSide));
        button->setFont(font);
        button->setText(QString::fromStdString(crumb.name));
        button->setToolTip(QString::fromStdString(crumb.url.path()));
        // A folder's icon is looked up by its path. A file's type comes from its extension alone,
        // without reading the file, and the provider's generic file icon stands in when the theme
        // has none for that type.
        button->setIcon(icons.icon(pathBarIconKey(crumb), [&crumb] {
            if (crumb.isFolder)
                return provider.icon(QFileInfo(QString::fromStdString(crumb.url.path())));
            const QMimeType type = QMimeDatabase().mimeTypeForFile(
                QString::fromStdString(crumb.url.lastPathComponent()),
                QMimeDatabase::MatchExtension);
            return QIcon::fromTheme(type.iconName(), provider.icon(QFileIconProvider::File));
        }));
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            button, &QAbstractButton::customContextMenuRequested, this,
            [this, button, crumb](const QPoint& at) {
                QMenu menu(this);
                fillCrumbMenu(menu, crumb);
                menu.exec(button->mapToGlobal(at));
            });
        // Only the last crumb keeps the normal text colour: of three crumbs, 0 and 1 are dimmed
        // and 2 is not.
        if (k + 1 < crumbs_.size()) button->setForegroundRole(QPalette::PlaceholderText);
        connect(button, &QAbstractButton::clicked, this, [this, crumb] { open(crumb); });
        row_->addWidget(button);
    }
    row_->addStretch(1);
}

void PathBarView::fillCrumbMenu(QMenu& menu, const Crumb& crumb) {
    menu.addAction(localizedText("Show in File Manager"), this,
                   [crumb] { platform::Workspace::revealInFileManager(crumb.url); });
    menu.addAction(localizedText("Copy Path"), this, [crumb] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(QString::fromStdString(crumb.url.path()));
    });
}

// A click on a crumb that is not a folder does nothing, nor does any click while onNavigate is
// unset.
void PathBarView::open(const Crumb& crumb) {
    if (crumb.isFolder && onNavigate) onNavigate(crumb.url);
}

}  // namespace quillmarsh

#include "app/sidebar/ui/PathBarView.hpp"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmarsh {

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
    if (url == url_ && (url_ || crumbs_.empty())) return;
    url_ = std::move(url);
    crumbs_ = pathBarCrumbs(url_);
    rebuild();
}

void PathBarView::rebuild() {
    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    static QFileIconProvider icons;
    QFont font = this->font();
    font.setPointSizeF(9.5);
    for (std::size_t k = 0; k < crumbs_.size(); ++k) {
        const Crumb& crumb = crumbs_[k];
        if (k > 0) {
            auto* chevron = new QLabel(QString::fromUtf8("\u203A"), row_->parentWidget());
            chevron->setForegroundRole(QPalette::PlaceholderText);
            row_->addWidget(chevron);
        }
        auto* button = new QToolButton(row_->parentWidget());
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(16, 16));
        button->setFont(font);
        button->setText(QString::fromStdString(crumb.name));
        button->setToolTip(QString::fromStdString(crumb.url.path()));
        const QFileInfo info(QString::fromStdString(crumb.url.path()));
        button->setIcon(crumb.isFolder ? icons.icon(QFileIconProvider::Folder) : icons.icon(info));
        if (k + 1 < crumbs_.size()) button->setForegroundRole(QPalette::PlaceholderText);
        connect(button, &QToolButton::clicked, this, [this, crumb] { open(crumb); });
        row_->addWidget(button);
    }
    row_->addStretch(1);
}

void PathBarView::open(const Crumb& crumb) {
    if (crumb.isFolder && onNavigate) onNavigate(crumb.url);
}

}  // namespace quillmarsh

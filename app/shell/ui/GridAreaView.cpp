/*
 * Switches a stack between a notice page, one replaceable empty-state page and the grid column.
 * The constructor builds the notice and the column once; update() then picks a page from the
 * content's kind and fills it. Factory-made parts are remembered with the key they were made for
 * and rebuilt when that key differs, so repeated updates with equal content keep their widgets.
 * The grid widget itself stays in its column throughout, with the banner above it and the bottom
 * bar below.
 */
#include "app/shell/ui/GridAreaView.hpp"

#include <fmt/format.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/folders/FolderManager.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Gives the widget its own text colour at 55% opacity. The alpha is set rather than multiplied, so
// calling this twice on one widget leaves the same ink.
void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}  // namespace

GridAreaView::GridAreaView(FolderManager& folderManager, QWidget* grid, Factories factories,
                           QWidget* parent)
    : QStackedWidget(parent), folderManager_(folderManager), factories_(std::move(factories)) {
    noticePage_ = new QWidget(this);
    auto* notice = new QVBoxLayout(noticePage_);
    notice->setSpacing(int(GridAreaContent::noticeSpacing));
    // Equal stretches above and below keep the notice centred vertically, whichever of its parts
    // are hidden.
    notice->addStretch(1);
    noticeSymbol_ = new QLabel(noticePage_);
    noticeSymbol_->setAlignment(Qt::AlignCenter);
    noticeText_ = new QLabel(noticePage_);
    noticeText_->setAlignment(Qt::AlignCenter);
    noticeText_->setWordWrap(true);
    setSecondary(noticeText_);
    noticeTally_ = new QLabel(noticePage_);
    noticeTally_->setAlignment(Qt::AlignCenter);
    noticeTally_->setWordWrap(true);
    // A callout: a step below the notice's body text.
    QFont callout = font();
    // A font sized in pixels reports a point size of -1, so it is left alone. A 13-point font
    // becomes 12 points.
    if (callout.pointSizeF() > 0) callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    noticeTally_->setFont(callout);
    setSecondary(noticeTally_);
    clearFilters_ = new QPushButton(noticePage_);
    notice->addWidget(noticeSymbol_);
    notice->addWidget(noticeText_);
    notice->addWidget(noticeTally_);
    notice->addWidget(clearFilters_, 0, Qt::AlignHCenter);
    notice->addStretch(1);
    addWidget(noticePage_);
    connect(clearFilters_, &QPushButton::clicked, this,
            [this] { folderManager_.filters().clearAllFilters(); });

    gridColumn_ = new QWidget(this);
    columnLayout_ = new QVBoxLayout(gridColumn_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    grid_ = grid ? grid : new QWidget(gridColumn_);
    grid_->setParent(gridColumn_);
    columnLayout_->addWidget(grid_, 1);
    addWidget(gridColumn_);

    // The default content goes through the normal path, so kind_ and the visible page agree from
    // the start. It comes last because update() uses the widgets made above.
    update(GridAreaContent{});
}

// Pages that are not chosen stay in the stack with their widgets, so returning to one with an
// unchanged key needs no rebuild.
void GridAreaView::update(const GridAreaContent& content) {
    kind_ = content.kind;
    switch (content.kind) {
        case GridAreaKind::noFolder:
        case GridAreaKind::diskDisconnected:
        case GridAreaKind::unreadableFolder:
        case GridAreaKind::emptyResult:
            showNotice(content.notice);
            break;
        case GridAreaKind::suiteEmpty: {
            const std::string key = content.suiteAppKey.value_or("");
            // Both kinds of empty state share one slot, so the prefix keeps their identities
            // apart: key "a" gives "suite:a", which cannot equal a "zelko:" identity.
            showReplaceable(emptyStatePage_, emptyStateIdentity_, "suite:" + key, [&] {
                return factories_.suiteEmptyState ? factories_.suiteEmptyState(key, this) : nullptr;
            });
            break;
        }
        case GridAreaKind::zelkoEmpty: {
            const ZelkoCollectionListing info =
                content.zelkoInfo.value_or(ZelkoCollectionListing{});
            // The counts are part of the identity, so going from 3/10 to 4/10 makes a new page.
            // The \x1f separators keep the names "ab" and "c" distinct from "a" and "bc".
            const std::string identity = fmt::format("zelko:{}\x1f{}\x1f{}/{}", info.libraryName,
                                                     info.collectionName, info.shown, info.total);
            showReplaceable(emptyStatePage_, emptyStateIdentity_, identity, [&] {
                return factories_.zelkoEmptyState ? factories_.zelkoEmptyState(info, this)
                                                  : nullptr;
            });
            break;
        }
        case GridAreaKind::grid:
            showGridColumn(content);
            break;
    }
}

void GridAreaView::showNotice(const GridAreaNotice& notice) {
    const int size = int(notice.symbolPointSize);
    // The empty optional differs from every pair, so the first notice draws its symbol; later ones
    // with the same name and size reuse the pixmap.
    if (noticeSymbolShown_ != std::pair(notice.symbolName, size)) {
        // The program's own drawing in the secondary ink.
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.55);
        noticeSymbol_->setPixmap(QPixmap::fromImage(
            platform::qt::symbolImage(notice.symbolName, size, ink, devicePixelRatioF())));
        noticeSymbol_->setFixedHeight(size);
        noticeSymbolShown_ = std::pair(notice.symbolName, size);
    }
    QFont textFont = font();
    // The title style scales 13 points to 17. It starts from the view's font on each call, not the
    // label's, so repeated notices do not keep growing.
    if (notice.textStyle == GridAreaNotice::TextStyle::title2 && textFont.pointSizeF() > 0)
        textFont.setPointSizeF(textFont.pointSizeF() * 17.0 / 13.0);
    noticeText_->setFont(textFont);
    noticeText_->setText(qt(notice.text));
    noticeTally_->setVisible(notice.tallyLine.has_value());
    noticeTally_->setText(qt(notice.tallyLine.value_or("")));
    clearFilters_->setVisible(notice.showsClearFilters);
    clearFilters_->setText(qt(notice.clearFiltersTitle));
    setCurrentWidget(noticePage_);
}

// Shows the page for `wanted`, calling `make` when the slot is empty or holds another identity.
// Slot and identity are references to the caller's members and change together here.
void GridAreaView::showReplaceable(QWidget*& slot, std::optional<std::string>& identity,
                                   const std::string& wanted,
                                   const std::function<QWidget*()>& make) {
    if (!slot || identity != wanted) {
        if (slot) {
            removeWidget(slot);
            // Deletion waits for the event loop, so a page may trigger its own replacement from
            // one of its signal handlers.
            slot->deleteLater();
        }
        slot = make();
        // A missing factory or a null result becomes a blank page. The identity is still recorded,
        // so the factory is not asked again until the identity changes.
        if (!slot) slot = new QWidget(this);
        identity = wanted;
        addWidget(slot);
    }
    setCurrentWidget(slot);
}

void GridAreaView::showGridColumn(const GridAreaContent& content) {
    // An absent key stands for no banner, so switching the banner off is a key change like any
    // other and removes the old widget.
    const std::optional<std::string> bannerKey =
        content.showsSuiteBanner ? content.suiteAppKey : std::nullopt;
    if (bannerKey != bannerKey_) {
        if (banner_) {
            columnLayout_->removeWidget(banner_);
            banner_->deleteLater();
            banner_ = nullptr;
        }
        // Recorded before the factory runs and whatever it returns: a suite without a banner is
        // not tried again on each update.
        bannerKey_ = bannerKey;
        if (bannerKey && factories_.suiteBanner) {
            banner_ = factories_.suiteBanner(*bannerKey, gridColumn_);
            if (banner_) columnLayout_->insertWidget(0, banner_);
        }
    }
    // bottomBarKind_ starts empty, so the first grid content builds a bar whatever its kind.
    if (bottomBarKind_ != content.bottomBar) {
        if (bottomBar_) {
            columnLayout_->removeWidget(bottomBar_);
            bottomBar_->deleteLater();
            bottomBar_ = nullptr;
        }
        bottomBarKind_ = content.bottomBar;
        // Kinds other than suiteInfoBar get the selected-path bar. The bar is appended after the
        // grid, while the banner is inserted at index 0, so the order holds whichever is made
        // first.
        const auto& make = content.bottomBar == GridBottomBar::suiteInfoBar
                               ? factories_.suiteInfoBar
                               : factories_.selectedPathBar;
        if (make) bottomBar_ = make(gridColumn_);
        if (bottomBar_) columnLayout_->addWidget(bottomBar_);
    }
    setCurrentWidget(gridColumn_);
}

}  // namespace quillmarsh

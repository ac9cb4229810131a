/*
 * Fills a centred column for a collection with nothing to show in the grid, and a label with the
 * count of its photos. Both read their numbers in the constructor only, so they don't follow later
 * changes of the listing.
 */
#include "app/sidebarsections/ui/ZelkoCollectionViews.hpp"

#include <QVBoxLayout>

#include "app/sidebarsections/SharedContentTexts.hpp"
#include "app/sidebarsections/ui/SuiteAppViews.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

ZelkoCollectionEmptyState::ZelkoCollectionEmptyState(const ZelkoCollectionListing& info,
                                                     QWidget* parent)
    : QWidget(parent) {
    const auto texts = zelkoCollectionEmptyStateTexts(info.total);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // centred.
    column->addStretch(1);
    column->addWidget(symbolLabel(zelkoCollectionEmptySymbol, 48, this));
    auto* title = new QLabel(QString::fromStdString(texts.title), this);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    // Without a detail no label is added, so no empty line or extra spacing pushes the title off
    // centre.
    if (!texts.detail.empty())
        column->addWidget(hintLabel(QString::fromStdString(texts.detail), this));
    column->addStretch(1);
}

ZelkoCollectionToolbarCount::ZelkoCollectionToolbarCount(int shown, int total, QWidget* parent)
    : QLabel(QString::fromStdString(zelkoCollectionToolbarCountText(shown, total)), parent) {
    setForegroundRole(QPalette::PlaceholderText);
    setToolTip(QString::fromStdString(platform::L10n::text(
        "Photos of this Zelko collection whose previews are already on this computer. The "
        "others appear as they download.",
        "Photos of this Zelko collection whose previews are already on this computer. The "
        "others appear as they download.")));
}

}  // namespace quillmarsh

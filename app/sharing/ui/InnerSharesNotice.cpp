/*
 * Keeps a column of labels in step with the model's lines by rebuilding the whole column after
 * each change. The constructor draws the current lines itself, because the subscription skips them
 * and reports later values alone.
 */
#include "app/sharing/ui/InnerSharesNotice.hpp"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/sharing/ui/ShareWindows.hpp"

namespace quillmarsh {

InnerSharesNotice::InnerSharesNotice(const platform::URL& url, FolderShareBadges& badges,
                                     QWidget* parent)
    : QWidget(parent), model_(std::make_unique<InnerSharesNoticeModel>(url, badges)) {
    setObjectName("innerShares");
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(0, 0, 0, 0);
    redraw(model_->lines.get());
    followed_ = model_->lines.subscribe(
        [alive = QPointer<InnerSharesNotice>(this)](const std::vector<InnerShareLine>& lines) {
            if (alive) alive->redraw(lines);
        },
        {.skipCurrent = true});
}

InnerSharesNotice::~InnerSharesNotice() = default;

void InnerSharesNotice::redraw(const std::vector<InnerShareLine>& lines) {
    // Taking an item out of the layout passes its ownership to the caller, and deleting the item
    // leaves its widget alive, so both are deleted here.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const InnerShareLine& line : lines) {
        auto* label = new QLabel(shareText(line.text), this);
        label->setObjectName(shareText(line.name));
        label->setWordWrap(true);
        lines_->addWidget(label);
    }
    // A notice without a parent is not shown here as a window of its own.
    if (lines.empty())
        hide();
    else if (parentWidget())
        show();
}

}  // namespace quillmarsh

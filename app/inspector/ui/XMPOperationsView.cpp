#include "app/inspector/ui/XMPOperationsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/inspector/XMPOperationsRows.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

QWidget* xmpOperationRowWidget(const XMPOperationRow& row, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName("xmpOperationRow");
    // The control background at 30 %.
    const QColor fill = box->palette().color(inspectorControlBackground);
    box->setStyleSheet(
        QString("#xmpOperationRow { background: rgba(%1, %2, %3, 77); border-radius: 4px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue()));
    auto* lines = new QVBoxLayout(box);
    lines->setSpacing(2);
    lines->setContentsMargins(8, 4, 8, 4);
    auto* first = new QHBoxLayout;
    auto* code = inspectorLabel(QString::fromStdString(row.operation), inspectorPoints(10), box,
                                false, true, QFont::Bold);
    code->setStyleSheet("color: #f0901e;");
    first->addWidget(code);
    first->addWidget(
        inspectorLabel(QString::fromStdString(row.time), inspectorPoints(10), box, true, true));
    first->addStretch(1);
    lines->addLayout(first);
    lines->addWidget(inspectorLabel(QString::fromStdString(row.fileName), inspectorPoints(10), box,
                                    false, true));
    if (!row.details.empty())
        lines->addWidget(inspectorLabel(QString::fromStdString(row.details), inspectorPoints(10),
                                        box, true, true));
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

}  // namespace

XMPOperationsView::XMPOperationsView(XMPOperationsLogger& logger, QWidget* parent)
    : QWidget(parent), logger_(logger) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(inspectorControlBackground);
    auto* headerRow = new QHBoxLayout(header);
    // The headline and the body font.
    auto* title = new QLabel(inspectorText("xmpOps.title", "XMP Operations Log"), header);
    title->setFont(inspectorFont(inspectorPoints(13), false, QFont::Bold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    auto* clear = new QPushButton(inspectorText("xmpOps.clear", "Clear"), header);
    clear->setFlat(true);
    clear->setFont(inspectorFont(inspectorPoints(13)));
    connect(clear, &QPushButton::clicked, this, [this] { logger_.clear(); });
    headerRow->addWidget(clear);
    layout_->addWidget(header);
    layout_->addWidget(inspectorDivider(this));
    rebuild();
    platform::SubscribeOptions options;
    options.skipCurrent = true;
    options.deliverOnMain = true;
    QPointer<XMPOperationsView> self(this);
    subscription_ = logger_.published().subscribe(
        [self](const std::vector<XMPOperation>&) {
            // One rebuild for a burst of entries.
            if (!self || self->rebuildPending_) return;
            self->rebuildPending_ = true;
            platform::DispatchQueue::main().async([self] {
                if (!self) return;
                self->rebuildPending_ = false;
                self->rebuild();
            });
        },
        options);
}

void XMPOperationsView::rebuild() {
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
        rows_ = nullptr;
    }
    auto rows =
        std::make_shared<std::vector<XMPOperationRow>>(xmpOperationRows(logger_.operations()));
    if (rows->empty()) {
        content_ = inspectorEmptyState(
            "doc.text",
            {inspectorText("xmpOps.empty", "No XMP operations yet"),
             inspectorText("xmpOps.emptyHint", "Rotate images to see XMP operations")},
            this);
    } else {
        rows_ = new InspectorLazyColumn(
            int(rows->size()),
            [rows](int index, QWidget* parent) {
                return xmpOperationRowWidget((*rows)[std::size_t(index)], parent);
            },
            2, QMargins(8, 8, 8, 8), this);
        content_ = rows_;
    }
    layout_->addWidget(content_, 1);
    content_->show();
    layout_->activate();
}

}  // namespace quillmarsh

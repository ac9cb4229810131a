#include "app/inspector/ui/SyncActivityView.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/browser/SelectionManager.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/ElidedLabel.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

QString syncQ(const std::string& text) {
    return QString::fromStdString(text);
}

QString syncText(const char* english) {
    return inspectorText(english, english);
}

QLabel* syncDot(SyncDot dot, QWidget* parent) {
    return inspectorDot(dot == SyncDot::green    ? "#34c759"
                        : dot == SyncDot::orange ? "#f0901e"
                        : dot == SyncDot::red    ? "#ff3b30"
                                                 : "#8e8e93",
                        parent);
}

QHBoxLayout* syncRow(QVBoxLayout* column, QWidget* parent, const QString& label) {
    return inspectorRow(column, parent, label);
}

// One block of the pane: its rows `spacing` apart, right under its header.
QVBoxLayout* syncBlock(QVBoxLayout* column, QWidget* content, int spacing = 6) {
    auto* block = new QWidget(content);
    block->setObjectName("syncBlock");
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    column->addWidget(block);
    return rows;
}

// A button of the small control size: its text at 11 points.
QPushButton* syncSmallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(inspectorFont(inspectorPoints(11)));
    return button;
}

}  // namespace

SyncActivityView::SyncActivityView(std::shared_ptr<SyncActivityModel> model,
                                   SelectionManager& selection,
                                   std::function<std::string(std::int64_t)> byteCount,
                                   QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      selection_(selection),
      byteCount_(std::move(byteCount)) {
    auto* scroll = inspectorPaneScrollArea(this);
    auto* holder = new QWidget;
    column_ = new QVBoxLayout(holder);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(0);
    column_->addStretch(1);
    scroll->setWidget(holder);
    QPointer<SyncActivityView> self(this);
    model_->onChange = [self] {
        if (self) self->redraw();
    };
    std::weak_ptr<SyncActivityModel> weak = model_;
    deltaSubscription_ = platform::NotificationCenter::defaultCenter().observe<SyncDeltaApplied>(
        [weak](const SyncDeltaApplied& delta) {
            if (auto model = weak.lock()) model->deltaApplied(delta);
        },
        platform::DispatchQueue::main());
    redraw();
}

SyncActivityView::~SyncActivityView() {
    if (timer_) timer_->cancel();
    model_->onChange = nullptr;
}

void SyncActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refreshOnAppear(selection_.selectedImageURL.get());
    std::weak_ptr<SyncActivityModel> weak = model_;
    QPointer<SyncActivityView> self(this);
    SelectionManager* selected = &selection_;
    if (timer_) timer_->cancel();
    timer_ =
        std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak, self, selected] {
            if (auto model = weak.lock(); model && self)
                model->tick(selected->selectedImageURL.get());
        });
    timer_->schedule(SyncActivityModel::tickInterval, SyncActivityModel::tickInterval);
    timer_->resume();
}

void SyncActivityView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (timer_) timer_->cancel();
}

void SyncActivityView::addSyncOff(QVBoxLayout* pane) {
    QVBoxLayout* column = syncBlock(pane, content_, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(syncDot(SyncDot::gray, content_));
    row->addWidget(
        inspectorLabel(syncText("Sync off"), 9, content_, false, false, QFont::DemiBold));
    row->addStretch(1);
    column->addLayout(row);
    auto* hint = inspectorLabel(
        syncText("The library is not synced with the cloud. Turn it on in Settings \u25B8 Cloud."),
        inspectorPoints(11), content_, true);
    hint->setWordWrap(true);
    hint->setContentsMargins(0, 4, 0, 0);
    column->addWidget(hint);
}

void SyncActivityView::addStatus(QVBoxLayout* pane) {
    QVBoxLayout* column = syncBlock(pane, content_);
    const SyncActivityFeed& feed = model_->feed();
    const SyncActivityStatus status = feed.status();
    const SyncStatusLine line = syncStatusLine(status, model_->pendingPhotoCount());
    auto* statusRow = syncRow(column, content_, "Status");
    statusRow->addWidget(syncDot(line.dot, content_));
    statusRow->addWidget(
        inspectorLabel(syncQ(line.text), 9, content_, false, false, QFont::DemiBold));
    statusRow->addStretch(1);
    auto* account = syncRow(column, content_, "Account");
    const bool available = feed.accountAvailable();
    account->addWidget(syncDot(available ? SyncDot::green : SyncDot::red, content_));
    account->addWidget(inspectorLabel(
        available ? syncText("Cloud available") : syncText("Cloud unavailable"), 9, content_));
    account->addStretch(1);
    auto* last = syncRow(column, content_, "Last sync");
    const auto lastSync = feed.lastSyncDate();
    last->addWidget(inspectorLabel(
        lastSync ? syncQ(lastSync->format("HH:mm")) : QStringLiteral("\u2014"), 9, content_, true));
    last->addStretch(1);
}

void SyncActivityView::addRequestRow(QVBoxLayout* column, const SyncOriginalRequest& request,
                                     bool busy) {
    std::weak_ptr<SyncActivityModel> weak = model_;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* picture = new QLabel(content_);
    picture->setFixedSize(32, 32);
    if (const BitmapImage* thumb = model_->requestThumb(request.assetID); thumb && thumb->pixels) {
        QImage image(thumb->pixels->data(), thumb->width, thumb->height, thumb->width * 4,
                     QImage::Format_RGBA8888);
        picture->setPixmap(inspectorRoundedPicture(image, 32, 3, picture->devicePixelRatioF()));
    } else {
        picture->setAlignment(Qt::AlignCenter);
        picture->setObjectName("photo");
        picture->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
            "photo", 11, picture->palette().color(QPalette::PlaceholderText),
            picture->devicePixelRatioF())));
        picture->setStyleSheet("background: rgba(127,127,127,38); border-radius: 3px;");
    }
    row->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* file = new platform::qt::ElidedLabel(Qt::ElideMiddle, content_);
    file->setText(syncQ(request.fileName));
    QFont fileFont = file->font();
    fileFont.setPointSizeF(inspectorPoints(11));
    fileFont.setWeight(QFont::Medium);
    file->setFont(fileFont);
    texts->addWidget(file);
    auto* who = new platform::qt::ElidedLabel(Qt::ElideMiddle, content_);
    who->setText(
        syncQ(syncRequesterName(request) + " \u00B7 \u201C" + request.folderName + "\u201D"));
    QFont whoFont = who->font();
    whoFont.setPointSizeF(7.5);
    who->setFont(whoFont);
    who->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(who);
    row->addLayout(texts, 1);
    inspectorAddGap(row, 0);
    if (busy) {
        row->addWidget(new platform::qt::Spinner(12, content_));
    } else {
        auto* approve = syncSmallButton(syncText("Approve"), content_);
        auto* deny = syncSmallButton(syncText("Deny"), content_);
        connect(approve, &QPushButton::clicked, approve, [weak, request] {
            if (auto model = weak.lock()) model->feed().approve(request);
        });
        connect(deny, &QPushButton::clicked, deny, [weak, request] {
            if (auto model = weak.lock()) model->feed().deny(request);
        });
        row->addWidget(approve);
        row->addWidget(deny);
    }
    column->addLayout(row);
}

void SyncActivityView::addRequestedOriginals(QVBoxLayout* pane) {
    const SyncActivityFeed& feed = model_->feed();
    const auto requests = feed.pendingOriginalRequests();
    if (!requests.empty()) {
        pane->addWidget(inspectorSectionHeader(syncText("Requested Originals"), content_));
        QVBoxLayout* column = syncBlock(pane, content_, 8);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(inspectorLabel(syncQ(syncPendingRequestsText(requests.size())),
                                         inspectorPoints(11), content_, true));
        header->addStretch(1);
        auto* all = syncSmallButton(syncText("Approve All"), content_);
        std::weak_ptr<SyncActivityModel> weak = model_;
        connect(all, &QPushButton::clicked, all, [weak] {
            if (auto model = weak.lock()) model->feed().approveAll();
        });
        header->addWidget(all);
        column->addLayout(header);
        const auto busy = feed.busyAssetIDs();
        for (const SyncOriginalRequest& request : requests)
            addRequestRow(column, request, busy.count(request.assetID) > 0);
    }
}

void SyncActivityView::addUploads(QVBoxLayout* pane) {
    const SyncActivityStatus status = model_->feed().status();
    using Kind = SyncActivityStatus::Kind;
    pane->addWidget(inspectorSectionHeader(syncText("Upload \u2191"), content_));
    QVBoxLayout* column = syncBlock(pane, content_);
    if (const auto& head = model_->pendingHead()) {
        auto* queued = syncRow(column, content_, "queued");
        auto* picture = inspectorSquareThumbnail(model_->pendingThumb(), content_);
        queued->addWidget(picture);
        queued->addWidget(inspectorLabel(syncQ(head->lastPathComponent()), inspectorPoints(11),
                                         content_, false, true));
        queued->addStretch(1);
        const auto& list = model_->pendingList();
        const SyncPendingListShown shown = syncPendingListShown(list.size());
        if (shown.rows > 0) {
            auto* rows = new QVBoxLayout;
            rows->setContentsMargins(8, 0, 0, 0);
            rows->setSpacing(2);
            for (std::size_t i = 1; i <= shown.rows; ++i) {
                auto* line = new QHBoxLayout;
                line->setSpacing(6);
                auto* name = new platform::qt::ElidedLabel(Qt::ElideMiddle, content_);
                name->setObjectName("pendingName");
                name->setText(syncQ(list[i].name));
                name->setFont(inspectorFont(7.5, true));
                line->addWidget(name, 1);
                inspectorAddGap(line, 4);
                line->addWidget(
                    inspectorLabel(syncQ(list[i].parts), inspectorPoints(9), content_, true));
                rows->addLayout(line);
            }
            if (shown.more > 0)
                rows->addWidget(inspectorLabel(
                    syncQ(platform::L10n::format(
                        platform::L10n::text("\u2026and %lld more", "\u2026and %lld more"),
                        std::to_string(shown.more))),
                    7.5, content_, true));
            column->addLayout(rows);
        }
    } else if (status.kind == Kind::uploading) {
        auto* queue = syncRow(column, content_, "queue");
        queue->addWidget(inspectorLabel(syncQ(std::to_string(model_->pendingPhotoCount())), 9,
                                        content_, false, true));
        queue->addWidget(inspectorLabel(model_->pendingPhotoCount() == 1
                                            ? syncText("photo to upload")
                                            : syncText("photos to upload"),
                                        9, content_, true));
        queue->addStretch(1);
    } else if (status.kind == Kind::scanning) {
        auto* scan = syncRow(column, content_, "scan");
        scan->addWidget(inspectorLabel(syncQ(status.text), 9, content_, true));
        scan->addStretch(1);
    } else {
        auto* nothing = syncRow(column, content_, QString());
        nothing->addWidget(inspectorLabel(syncText("nothing queued"), 9, content_, true));
        nothing->addStretch(1);
    }
    if (const auto& sent = model_->sentCounts()) {
        auto* thumbs = syncRow(column, content_, "thumbnails");
        thumbs->addWidget(
            inspectorLabel(syncQ(std::to_string(sent->first)), 9, content_, false, true));
        thumbs->addWidget(
            inspectorLabel(syncQ(platform::L10n::format(
                               platform::L10n::text("of %lld in the cloud", "of %lld in the cloud"),
                               std::to_string(sent->second))),
                           9, content_, true));
        thumbs->addStretch(1);
    }
    if (const auto& storage = model_->storage()) {
        auto* uploaded = syncRow(column, content_, "uploaded");
        uploaded->addWidget(inspectorLabel(syncQ(byteCount_(storage->estimatedCloudBytes)), 9,
                                           content_, false, true));
        uploaded->addWidget(inspectorLabel(syncText("in the cloud"), 9, content_, true));
        uploaded->addStretch(1);
        auto* toUpload = syncRow(column, content_, "to upload");
        toUpload->addWidget(inspectorLabel(syncQ(byteCount_(syncBytesToUpload(*storage))), 9,
                                           content_, false, true));
        toUpload->addWidget(inspectorLabel(
            syncQ(platform::L10n::format(
                platform::L10n::text("\u2192 total \u2248 %@", "\u2192 total \u2248 %@"),
                byteCount_(storage->predictedCloudBytes))),
            inspectorPoints(11), content_, true));
        toUpload->addStretch(1);
    }
    auto* note = syncRow(column, content_, QString());
    auto* noteText = inspectorLabel(
        syncText("neutral thumbnails and previews \u2014 an original goes only to a computer "
                 "that asks for it"),
        7.5, content_, true);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
}

void SyncActivityView::addDownloads(QVBoxLayout* pane) {
    pane->addWidget(inspectorSectionHeader(syncText("Download \u2193"), content_));
    QVBoxLayout* column = syncBlock(pane, content_);
    if (const auto& delta = model_->lastDelta()) {
        auto* row = syncRow(column, content_, "last delta");
        row->addWidget(inspectorLinesLabel(syncQ(delta->summary), 2, 9, content_), 1);
        auto* where = syncRow(column, content_, QString());
        where->addWidget(
            inspectorLabel(syncQ(delta->folder + " \u00B7 " + delta->date.format("HH:mm")),
                           inspectorPoints(11), content_, true));
        where->addStretch(1);
    } else {
        auto* row = syncRow(column, content_, QString());
        row->addWidget(
            inspectorLabel(syncText("no delta received in this session"), 9, content_, true));
        row->addStretch(1);
    }
}

void SyncActivityView::addThisPhoto(QVBoxLayout* pane) {
    pane->addWidget(inspectorSectionHeader(syncText("This Photo"), content_));
    QVBoxLayout* column = syncBlock(pane, content_);
    const auto selected = selection_.selectedImageURL.get();
    if (!selected) {
        auto* row = syncRow(column, content_, QString());
        row->addWidget(inspectorLabel(syncText("no photo selected"), 9, content_, true));
        row->addStretch(1);
    } else {
        auto* name = syncRow(column, content_, QString());
        name->addWidget(inspectorLabel(syncQ(selected->lastPathComponent()), inspectorPoints(11),
                                       content_, true, true));
        name->addStretch(1);
        const auto& state = model_->photoState();
        if (state && model_->photoStateURL() == selected) {
            if (state->known) {
                for (const auto& [label, pending] :
                     {std::pair<const char*, bool>{"metadata", state->metaPending},
                      std::pair<const char*, bool>{"proxy", state->proxyPending}}) {
                    auto* row = syncRow(column, content_, label);
                    row->addWidget(syncDot(pending ? SyncDot::orange : SyncDot::green, content_));
                    row->addWidget(inspectorLabel(pending ? syncText("queued") : syncText("synced"),
                                                  9, content_));
                    row->addStretch(1);
                }
            } else {
                auto* row = syncRow(column, content_, QString());
                row->addWidget(syncDot(SyncDot::gray, content_));
                row->addWidget(inspectorLabel(syncText("not (yet) in the library database"), 9,
                                              content_, true));
                row->addStretch(1);
            }
        }
    }
}

void SyncActivityView::addErrors(QVBoxLayout* pane) {
    const SyncActivityFeed& feed = model_->feed();
    pane->addWidget(inspectorSectionHeader(syncText("Errors"), content_));
    QVBoxLayout* column = syncBlock(pane, content_);
    auto* errorRow = syncRow(column, content_, QString());
    if (const auto error = feed.lastError(); error && !error->empty()) {
        errorRow->addWidget(syncDot(SyncDot::red, content_));
        auto* text = inspectorLinesLabel(syncQ(*error), 3, 9, content_);
        text->setStyleSheet("color: #ff3b30;");
        errorRow->addWidget(text, 1);
    } else {
        errorRow->addWidget(inspectorLabel(syncText("none"), 9, content_, true));
        errorRow->addStretch(1);
    }
}

void SyncActivityView::redraw() {
    auto* column = renewInspectorContent(column_, content_, column_->parentWidget(), 0);
    if (model_->feed().status().kind == SyncActivityStatus::Kind::disabled) {
        addSyncOff(column);
    } else {
        addStatus(column);
        addRequestedOriginals(column);
        addUploads(column);
        addDownloads(column);
        addThisPhoto(column);
        addErrors(column);
    }
    column_->insertWidget(0, content_);
    content_->show();
    column_->activate();
}

}  // namespace quillmarsh

/*
 * Shows a sheet on the front window while photos are checked, then swaps its progress page for the
 * list of flagged photos and the decision buttons. attachSheet() wraps a dialog and its view
 * around a shared SensitiveContentGateModel and returns a handle; destroying that handle takes the
 * sheet down. State comes in through subscriptions that end in refresh(), while clicks, Escape and
 * the closing of the parent window go out as callbacks and do not close the sheet themselves.
 * Thumbnails are loaded on a background queue as rows are painted and stored on the main queue.
 */
#include "app/sharing/ui/SensitiveContentGateSheet.hpp"

#include <QAbstractListModel>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/sharing/ui/ShareWindows.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

constexpr int gateRowHeight = 52;  // a 42-point thumbnail, 5 above and below
constexpr int gateThumbWidth = 56;
constexpr int gateThumbHeight = 42;

QString gateText(std::string_view english) {
    return shareText(platform::L10n::text(english, english));
}

// The flagged photos; a row's picture is asked for when the row is first
// drawn, once, and kept while the list lives.
class GateFlaggedModel final : public QAbstractListModel {
public:
    GateFlaggedModel(std::vector<SensitiveContentGateModel::Item> items, GateThumbnailSource source,
                     QObject* parent)
        : QAbstractListModel(parent),
          items_(std::move(items)),
          source_(std::move(source)),
          pictures_(items_.size()),
          asked_(items_.size(), false) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }

    // Asking for the decoration is what starts a load. The first request is answered with an empty
    // value, and once the picture has arrived, dataChanged brings the view back for it.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(items_.size())) return {};
        const auto& item = items_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return shareText(item.url.lastPathComponent());
            case Qt::ToolTipRole:
                return shareText(item.url.path());
            case Qt::DecorationRole:
                request(index.row());
                if (const auto& picture = pictures_[std::size_t(index.row())]) return *picture;
                return {};
            default:
                return {};
        }
    }

    bool wasAsked(int row) const { return asked_[std::size_t(row)]; }

private:
    // Marks the row before queuing the load, so repaints while the work is pending do not queue it
    // again. A photo for which the source has no picture stays marked and keeps its placeholder.
    void request(int row) const {
        if (asked_[std::size_t(row)] || !source_) return;
        asked_[std::size_t(row)] = true;
        // The worker only carries this guarded pointer along. It is tested on the main queue,
        // because the list and its model can be gone by the time a picture is ready.
        QPointer<const GateFlaggedModel> self(this);
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            .async([self, row, source = source_, url = items_[std::size_t(row)].url] {
                auto picture = std::make_shared<std::optional<QImage>>(source(url));
                if (!*picture) return;
                platform::DispatchQueue::main().async([self, row, picture] {
                    if (!self) return;
                    auto* model = const_cast<GateFlaggedModel*>(self.data());
                    // The captured row still names the same photo, since items_ does not change
                    // after construction and no rows are inserted or removed.
                    model->pictures_[std::size_t(row)] = std::move(**picture);
                    const QModelIndex changed = model->index(row);
                    Q_EMIT model->dataChanged(changed, changed, {Qt::DecorationRole});
                });
            });
    }

    std::vector<SensitiveContentGateModel::Item> items_;
    GateThumbnailSource source_;
    std::vector<std::optional<QImage>> pictures_;
    // Mutable because data() is const, and it is data() that triggers a load.
    mutable std::vector<bool> asked_;
};

// Paints the whole row itself without calling the base class, so the style's own item background,
// selection and focus marks do not appear.
class GateRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Answers without reading the index. The base version would query the decoration too, and that
    // would start loading a picture for a row that has not been drawn.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), gateRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view hands the same painter to one row after another, so pen, font and clip are put
        // back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        const QRect thumb(row.left() + 16, row.top() + 5, gateThumbWidth, gateThumbHeight);
        QPainterPath rounded;
        rounded.addRoundedRect(thumb, 3, 3);
        const QVariant picture = index.data(Qt::DecorationRole);
        if (picture.canConvert<QImage>() && !picture.value<QImage>().isNull()) {
            const QImage image = picture.value<QImage>();
            // Filling the frame at the picture's own ratio.
            const QSize filled = image.size().scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            // Centres the enlarged picture on the frame, and the rounded clip cuts off what sticks
            // out. For a row at 0,0 the frame covers x 16 to 71; a 256 by 128 picture is scaled to
            // 84 by 42 and starts at 43 - 42 + 1 = 2, so 14 pixels overhang on each side. The
            // added 1 makes up for QRect::center() rounding down when the size is even.
            const QRect target(thumb.center().x() - filled.width() / 2 + 1,
                               thumb.center().y() - filled.height() / 2 + 1, filled.width(),
                               filled.height());
            painter->setClipPath(rounded);
            painter->drawImage(target, image);
            // The clip has to go before the name and the line are drawn, as both lie outside the
            // frame.
            painter->setClipping(false);
        } else {
            // The placeholder has the same shape and place as a picture, so nothing in the row
            // moves when one arrives.
            QColor fill = secondary;
            fill.setAlphaF(0.12f);
            painter->fillPath(rounded, fill);
        }
        // QRect::right() is the last pixel inside, so adding 11 leaves a gap of 10. In a row 400
        // wide starting at 0, the frame ends at 71, the name starts at 82 and its width is 399 -
        // 71 - 35 = 293, which leaves 25 pixels free on the right. A longer name is shortened in
        // the middle, keeping its beginning and its extension.
        const QRect name(thumb.right() + 11, row.top(), row.right() - thumb.right() - 11 - 16 - 8,
                         row.height());
        const QFont font = shareFont(11);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideMiddle, name.width()));
        QColor line = option.palette.color(QPalette::Mid);
        line.setAlphaF(0.35f);
        painter->setPen(line);
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
        painter->restore();
    }
};

}  // namespace

GateThumbnailSource cachedGateThumbnails() {
    return [](const platform::URL& url) -> std::optional<QImage> {
        const auto picture = MultiResolutionCache::shared().cachedImage(url, CacheLevel::tiny);
        if (!picture || picture->isEmpty()) return std::nullopt;
        // This QImage constructor only wraps the cache's pixels, at four bytes each and without
        // padding between rows. The copy gives the result its own memory, so it can outlive the
        // cached picture and travel to another thread.
        return QImage(picture->pixels->data(), picture->width, picture->height, picture->width * 4,
                      QImage::Format_RGBA8888)
            .copy();
    };
}

SensitiveContentGateView::SensitiveContentGateView(std::shared_ptr<SensitiveContentGateModel> model,
                                                   GateThumbnailSource thumbnails, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), thumbnails_(std::move(thumbnails)) {
    pages_ = new QStackedLayout(this);
    // The progress page must exist before refresh() runs, because refresh() uses its bar, label
    // and button unchecked. The subscriptions skip the current values, so the explicit call below
    // fills in the first state; if the phase is already found, that call also builds the second
    // page.
    pages_->addWidget(buildAnalyzing());
    subscriptions_.push_back(followWhileAlive(model_->phase, this, [this] { refresh(); }));
    subscriptions_.push_back(followWhileAlive(model_->done, this, [this] { refresh(); }));
    subscriptions_.push_back(followWhileAlive(model_->total, this, [this] { refresh(); }));
    subscriptions_.push_back(followWhileAlive(model_->cancelling, this, [this] { refresh(); }));
    refresh();
}

SensitiveContentGateView::~SensitiveContentGateView() = default;

bool SensitiveContentGateView::showsFlagged() const {
    // Index 0 is the progress page from the constructor, and index 1 is the page that refresh()
    // adds later.
    return pages_->currentIndex() == 1;
}

QWidget* SensitiveContentGateView::buildAnalyzing() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* title = new QLabel(gateText("Checking the photos for explicit content…"), page);
    title->setFont(shareFont(13, QFont::Medium));
    column->addWidget(title);
    bar_ = new QProgressBar(page);
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    auto* row = new QHBoxLayout;
    count_ = shareCaption("", 11, page, false);
    row->addWidget(count_);
    row->addStretch(1);
    cancelAnalysis_ = new QPushButton(page);
    // Keeps QDialog from picking this button as the one that Return presses.
    cancelAnalysis_->setAutoDefault(false);
    connect(cancelAnalysis_, &QPushButton::clicked, this, [this] {
        if (model_->onCancelAnalysis) model_->onCancelAnalysis();
    });
    row->addWidget(cancelAnalysis_);
    column->addLayout(row);
    column->addWidget(
        shareCaption(platform::L10n::text(
                         "The check runs entirely on this computer. Nothing is uploaded to do it.",
                         "The check runs entirely on this computer. Nothing is uploaded to do it."),
                     10, page));
    column->addStretch(1);
    return page;
}

QWidget* SensitiveContentGateView::buildFound() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(page);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(shareWarningSymbol(header));
    flaggedTitle_ = new QLabel(header);
    flaggedTitle_->setFont(shareFont(13, QFont::DemiBold));
    titleRow->addWidget(flaggedTitle_, 1);
    headerColumn->addLayout(titleRow);
    flaggedSummary_ = shareCaption("", 11, header);
    headerColumn->addWidget(flaggedSummary_);
    aboutToBeShared_ = shareCaption("", 10, header);
    headerColumn->addWidget(aboutToBeShared_);
    column->addWidget(header);
    column->addWidget(shareDivider(page));

    list_ = new QListView(page);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setItemDelegate(new GateRowDelegate(list_));
    // The list takes a copy of the flagged photos at this moment and does not follow later
    // changes, so the model's flagged value has to be complete before its phase turns to found.
    list_->setModel(new GateFlaggedModel(model_->flagged.get(), thumbnails_, list_));
    column->addWidget(list_, 1);
    column->addWidget(shareDivider(page));

    auto* footer = new QWidget(page);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 16, 16, 16);
    footerColumn->setSpacing(10);
    footerColumn->addWidget(
        shareCaption(platform::L10n::text(
                         "This is an automatic guess by the content filter, and it can be wrong in "
                         "both directions. Look at the photos before you decide.",
                         "This is an automatic guess by the content filter, and it can be wrong in "
                         "both directions. Look at the photos before you decide."),
                     10, footer));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    shareAnyway_ = new QPushButton(gateText("Share Anyway"), footer);
    // Without this, QDialog would make the button the default as soon as it gets the focus.
    shareAnyway_->setAutoDefault(false);
    connect(shareAnyway_, &QPushButton::clicked, this, [this] {
        if (model_->onChoice) model_->onChoice(true);
    });
    buttons->addWidget(shareAnyway_);
    cancelChoice_ = new QPushButton(gateText("Cancel"), footer);
    // Return declines by default. refresh() also gives this button the focus when the page
    // appears, so Space declines too, and sharing takes a deliberate click or a move of the focus.
    cancelChoice_->setDefault(true);
    connect(cancelChoice_, &QPushButton::clicked, this, [this] {
        if (model_->onChoice) model_->onChoice(false);
    });
    buttons->addWidget(cancelChoice_);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);
    return page;
}

// Redraws everything from the model, whichever value changed, so the order in which the model sets
// its values does not matter for the texts and the bar.
void SensitiveContentGateView::refresh() {
    bar_->setRange(0, model_->progressMaximum());
    // The range is set first because QProgressBar ignores a value outside it. The limit covers a
    // count that is ahead of the maximum: with a maximum of 40, a done of 41 is shown as 40.
    bar_->setValue(std::min(model_->done.get(), model_->progressMaximum()));
    count_->setText(shareText(model_->progressCountText()));
    cancelAnalysis_->setText(shareText(model_->cancelTitle()));
    cancelAnalysis_->setEnabled(!model_->cancelling.get());
    // The layout switches to the flagged photos once and never goes back.
    if (model_->phase.get() == SensitiveContentGateModel::Phase::found && pages_->count() == 1) {
        pages_->addWidget(buildFound());
        pages_->setCurrentIndex(1);
        cancelChoice_->setFocus();
    }
    // These labels are null until buildFound() has run.
    if (flaggedTitle_) {
        flaggedTitle_->setText(shareText(model_->flaggedTitle()));
        flaggedSummary_->setText(shareText(model_->flaggedSummary()));
        aboutToBeShared_->setText(shareText(model_->aboutToBeShared()));
    }
}

SensitiveContentGateDialog::SensitiveContentGateDialog(
    std::shared_ptr<SensitiveContentGateModel> model, GateThumbnailSource thumbnails,
    QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      model_(std::move(model)) {
    setWindowTitle(gateText("Checking for explicit content"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SensitiveContentGateView(model_, std::move(thumbnails), this);
    layout->addWidget(view_);
}

// QDialog also sends a close request through here. Since the base version is not called, the
// dialog stays visible and QDialog then ignores the close.
void SensitiveContentGateDialog::reject() {
    // Escape stops a running check (once); it never closes the sheet, which
    // the gate ends itself.
    if (model_->phase.get() == SensitiveContentGateModel::Phase::analyzing &&
        !model_->cancelling.get() && model_->onCancelAnalysis)
        model_->onCancelAnalysis();
}

namespace {

// Ends the sheet when the gate lets go of it; tells the gate when the parent
// window closes first.
class QtGateSheetWindow final : public SensitiveContentSheetWindow, public QObject {
public:
    QtGateSheetWindow(SensitiveContentGateDialog* dialog, QWidget* parent,
                      std::function<void()> parentClosed)
        : dialog_(dialog), parent_(parent), parentClosed_(std::move(parentClosed)) {
        parent->installEventFilter(this);
    }
    // The gate may let go of the handle from within a click on one of the sheet's own buttons. The
    // sheet is therefore hidden at once but deleted later, after that button's signal handling has
    // returned.
    ~QtGateSheetWindow() override {
        if (parent_) parent_->removeEventFilter(this);
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
        }
    }
    void resize(int width, int height) override {
        if (dialog_) dialog_->setFixedSize(width, height);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::Close && parentClosed_) {
            // Later: the gate lets go of this window in its answer.
            platform::DispatchQueue::main().async(parentClosed_);
            // The queue has its own copy by now. Clearing the member means that a second close
            // event is not reported again.
            parentClosed_ = nullptr;
        }
        // The event is only observed, so the parent window goes on to handle its close as usual.
        return false;
    }

private:
    // The dialog is a Qt child of the parent window and is deleted with it, possibly before this
    // handle, so both pointers are guarded.
    QPointer<SensitiveContentGateDialog> dialog_;
    QPointer<QWidget> parent_;
    std::function<void()> parentClosed_;
};

}  // namespace

QtSensitiveContentGateUI::QtSensitiveContentGateUI(GateThumbnailSource thumbnails)
    : thumbnails_(std::move(thumbnails)) {}

// Returns null, without building a dialog, when there is no window to carry the sheet. Otherwise
// the sheet is shown without blocking, and the caller must keep the returned handle for as long as
// the sheet should stay. The parent window owns the dialog until then.
std::unique_ptr<SensitiveContentSheetWindow> QtSensitiveContentGateUI::attachSheet(
    std::shared_ptr<SensitiveContentGateModel> model, int width, int height,
    std::function<void()> parentClosed) {
    QWidget* parent = shareParentWindow();
    if (!parent) return nullptr;
    auto* dialog = new SensitiveContentGateDialog(std::move(model), thumbnails_, parent);
    dialog->setFixedSize(width, height);
    dialog->show();
    // A guarded pointer, so currentDialog() gives null once the dialog has been deleted.
    current_ = dialog;
    return std::make_unique<QtGateSheetWindow>(dialog, parent, std::move(parentClosed));
}

int QtSensitiveContentGateUI::runAlert(const ShareAlert& alert) {
    return runShareAlert(alert, shareParentWindow());
}

SensitiveContentGateDialog* QtSensitiveContentGateUI::currentDialog() const {
    return current_.data();
}

}  // namespace quillmarsh

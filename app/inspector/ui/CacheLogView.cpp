#include "app/inspector/ui/CacheLogView.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/CacheStateModel.hpp"
#include "app/inspector/SyncActivityModel.hpp"
#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"
#include "app/inspector/ui/CacheStateView.hpp"
#include "app/inspector/ui/EXIFView.hpp"
#include "app/inspector/ui/InspectorWidgets.hpp"
#include "app/inspector/ui/PublishQueueView.hpp"
#include "app/inspector/ui/SyncActivityView.hpp"
#include "app/inspector/ui/ThumbnailCacheActivityView.hpp"
#include "app/inspector/ui/XMPDataView.hpp"
#include "app/inspector/ui/XMPOperationsView.hpp"
#include "app/search/ui/SearchIndexInspectorView.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

// Lets a summary counted off the main thread find the view, which the
// destructor forgets; read and written on the main thread only.
struct CacheLogView::SummaryReceiver {
    CacheLogView* view = nullptr;
};

namespace {

constexpr int inspectorHeaderHeight = 54;

QWidget* inspectorPlaceholder(QWidget* parent) {
    auto* label =
        new QLabel(inspectorText("inspector.unavailable", "Nothing to show here yet."), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

CacheLogView::CacheLogView(InspectorPorts ports, QWidget* parent)
    : QWidget(parent),
      ports_(std::move(ports)),
      selection_(ports_.selection ? *ports_.selection : SelectionManager::shared()),
      logger_(ports_.logger ? *ports_.logger : XMPOperationsLogger::shared()),
      receiver_(std::make_shared<SummaryReceiver>(SummaryReceiver{this})) {
    if (!ports_.cacheCounts) {
        ports_.cacheCounts = [] {
            auto& cache = MultiResolutionCache::shared();
            return std::pair(cache.cacheEntryCount(), cache.cacheSizeOnDisk());
        };
    }
    if (!ports_.byteCount)
        ports_.byteCount = [](std::int64_t bytes) { return std::to_string(bytes) + " bytes"; };
    selectedTab_ = platform::UserDefaults::standard().value(CacheLogDefaults::selectedLogTab);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new QWidget(this);
    header_->setFixedHeight(inspectorHeaderHeight);
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(inspectorControlBackground);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);

    selector_ = new QWidget;
    auto* segments = new QHBoxLayout(selector_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    buttons_ = new QButtonGroup(this);
    buttons_->setExclusive(false);  // a stored value outside the table checks none
    for (std::size_t i = 0; i < inspectorTabs.size(); ++i) {
        const InspectorTab& tab = inspectorTabs[i];
        auto* button = new QToolButton(selector_);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(QPixmap::fromImage(
            platform::qt::symbolImage(tab.symbol, 16, button->palette().color(QPalette::ButtonText),
                                      button->devicePixelRatioF()))));
        button->setObjectName(QString::fromUtf8(tab.symbol.data(), qsizetype(tab.symbol.size())));
        const QString label = inspectorText(tab.labelKey, tab.label);
        button->setToolTip(label);
        button->setAccessibleName(label);
        buttons_->addButton(button, tab.storedValue);
        segments->addWidget(button);
    }
    selector_->adjustSize();
    connect(buttons_, &QButtonGroup::idClicked, this, [this](int value) { chooseTab(value); });

    strip_ = new QScrollArea(header_);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(false);
    strip_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    strip_->setFixedHeight(inspectorHeaderHeight);
    strip_->setBackgroundRole(inspectorControlBackground);
    strip_->setWidget(selector_);
    // Narrower than the selector, the strip scrolls sideways.
    strip_->setMinimumWidth(0);
    strip_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(strip_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    status_ = new QLabel(header_);
    status_->setFont(inspectorFont(inspectorPoints(10)));  // the caption font
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setTextFormat(Qt::PlainText);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(status_, 1);
    layout_->addWidget(header_);
    layout_->addWidget(inspectorDivider(this));

    platform::SubscribeOptions options;
    options.skipCurrent = true;
    options.deliverOnMain = true;
    QPointer<CacheLogView> self(this);
    operationsSubscription_ = logger_.published().subscribe(
        [self](const std::vector<XMPOperation>&) {
            if (self) self->updateStatus();
        },
        options);
    selectionSubscription_ = selection_.selectedImageURL.subscribe(
        [self](const std::optional<platform::URL>& url) {
            if (!self) return;
            if (auto* cache = qobject_cast<CacheStateView*>(self->pane_)) cache->setURL(url);
        },
        options);
    showPane();
}

CacheLogView::~CacheLogView() {
    receiver_->view = nullptr;
}

void CacheLogView::chooseTab(int storedValue) {
    const std::int64_t previous = selectedTab_;
    selectedTab_ = storedValue;
    platform::UserDefaults::standard().set(CacheLogDefaults::selectedLogTab.key(),
                                           std::int64_t{storedValue});
    if (previous != storedValue)
        showPane();
    else
        updateStatus();  // the buttons' checks
    if (inspectorRefreshesSummary(previous, storedValue)) refreshSummary();
}

void CacheLogView::showPane() {
    paneKind_ = inspectorPaneForStoredValue(selectedTab_);
    if (pane_) {
        layout_->removeWidget(pane_);
        delete pane_;
    }
    pane_ = makePane(paneKind_);
    layout_->addWidget(pane_, 1);
    updateStatus();
}

QWidget* CacheLogView::makePane(InspectorPane pane) {
    switch (pane) {
        case InspectorPane::cache:
            return new CacheStateView(selection_.selectedImageURL.get(), CacheStateModel::make(),
                                      ports_.byteCount, this);
        case InspectorPane::exif:
            return new EXIFView(selection_, this);
        case InspectorPane::xmpOperations:
            return new XMPOperationsView(logger_, this);
        case InspectorPane::searchIndex:
            if (ports_.searchIndexPane) return ports_.searchIndexPane(this);
            return new SearchIndexInspectorView(this);
        case InspectorPane::spaceMap:
            if (ports_.spaceMapPane) return ports_.spaceMapPane(this);
            break;
        case InspectorPane::thumbnails:
            return new ThumbnailCacheActivityView(ThumbnailPipelineInspectorModel::shared(),
                                                  ports_.byteCount, ports_.cacheActivity, this);
        case InspectorPane::publish:
            return new PublishQueueView(this);
        case InspectorPane::sync:
            return new SyncActivityView(SyncActivityModel::make(SyncActivityFeed::installed()),
                                        selection_, ports_.byteCount, this);
        case InspectorPane::xmpData:
            return new XMPDataView(selection_, this);
    }
    return inspectorPlaceholder(this);
}

int CacheLogView::checkedPosition() const {
    auto position = inspectorTabPosition(selectedTab_);
    return position ? int(*position) : -1;
}

QAbstractButton* CacheLogView::tabButton(std::size_t position) const {
    return buttons_->button(inspectorTabs.at(position).storedValue);
}

QString CacheLogView::statusText() const {
    return status_->isVisible() || !isVisible() ? status_->text() : QString();
}

void CacheLogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time it comes on screen (not when its window is restored).
    if (!event->spontaneous() && selectedTab_ == 0) refreshSummary();
    layHeader();
}

void CacheLogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layHeader();
}

void CacheLogView::refreshSummary() {
    std::weak_ptr<SummaryReceiver> weak = receiver_;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, counts = ports_.cacheCounts, byteCount = ports_.byteCount] {
            const auto [entries, bytes] = counts();
            std::string text = cacheSummaryText(entries, bytes, byteCount);
            platform::DispatchQueue::main().async([weak, text = std::move(text)] {
                auto receiver = weak.lock();
                if (!receiver || !receiver->view) return;
                receiver->view->cacheSummary_ = text;
                receiver->view->updateStatus();
            });
        });
}

void CacheLogView::updateStatus() {
    const auto position = inspectorTabPosition(selectedTab_);
    for (std::size_t i = 0; i < inspectorTabs.size(); ++i)
        tabButton(i)->setChecked(position && *position == i);
    const auto text = inspectorStatusText(selectedTab_, cacheSummary_, logger_.operations().size());
    status_->setText(text ? QString::fromStdString(*text) : QString());
    status_->setToolTip(selectedTab_ == 0 ? QString::fromStdString(cacheSummary_) : QString());
    layHeader();
}

void CacheLogView::layHeader() {
    const int available = width() - 32;
    const int selectorWidth = selector_->sizeHint().width();
    std::optional<double> statusWidth;
    if (!status_->text().isEmpty()) statusWidth = status_->sizeHint().width();
    headerLayout_ = inspectorHeaderLayout(available, selectorWidth, statusWidth);
    status_->setVisible(headerLayout_ == InspectorHeaderLayout::withStatus);
    strip_->setMaximumWidth(selectorWidth);
}

}  // namespace quillmarsh

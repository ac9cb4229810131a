#include "app/spacemap/ui/SpaceMapPane.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

QString text(const char* key, const char* english) {
    return QString::fromStdString(platform::L10n::text(key, english));
}

// The desktop theme's refresh icon, else a clockwise arrow drawn in the text colour.
QIcon rescanIcon(const QColor& color) {
    if (QIcon themed = QIcon::fromTheme(QStringLiteral("view-refresh")); !themed.isNull())
        return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(6, 6, 20, 20);
    painter.drawArc(ring, 90 * 16, -300 * 16);  // from the top, clockwise
    // The head at the arc's start, pointing clockwise.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(13, 1), QPointF(21, 6), QPointF(13, 11)}));
    return QIcon(pixmap);
}

}  // namespace

// The summary fitted to the label's width on every resize; the whole line is
// its tooltip.
class SpaceMapSummaryLabel : public QLabel {
public:
    explicit SpaceMapSummaryLabel(QWidget* parent) : QLabel(QStringLiteral("—"), parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    void setSummary(SpaceMapSummary summary) {
        summary_ = std::move(summary);
        setToolTip(QString::fromStdString(summary_.text()));
        // Room for the size at least.
        const int size = static_cast<int>(std::ceil(
            QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(summary_.size))));
        setMinimumWidth(std::max(40, size + contentsMargins().left() + contentsMargins().right()));
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const QFontMetricsF metrics(font());
        const auto width = [&](std::string_view t) {
            return static_cast<float>(metrics.horizontalAdvance(
                QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))));
        };
        const float room = static_cast<float>(contentsRect().width());
        setText(QString::fromStdString(summary_.fitted(width, room)));
    }
    SpaceMapSummary summary_{"—", "", ""};
};

SpaceMapPane::SpaceMapPane(Ports ports, QWidget* parent)
    : QWidget(parent), ports_(std::move(ports)), model_(ports_.index, ports_.byteText) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    summary_ = new SpaceMapSummaryLabel(this);
    bar->addWidget(summary_, 1);
    rescan_ = new QToolButton(this);
    rescan_->setIcon(rescanIcon(palette().color(QPalette::ButtonText)));
    rescan_->setIconSize(QSize(14, 14));
    rescan_->setAutoRaise(true);
    rescan_->setToolTip(text("spaceMap.rescan", "Rescan"));
    bar->addWidget(rescan_);
    photosOnly_ = new QCheckBox(text("spaceMap.photosOnly", "Photos only"), this);
    photosOnly_->setToolTip(text("spaceMap.photosOnlyTip",
                                 "Hide files the grid does not show (archives, documents…)."));
    bar->addWidget(photosOnly_);
    overview_ = new QCheckBox(text("spaceMap.overview", "Overview"), this);
    overview_->setToolTip(
        text("spaceMap.overviewTip",
             "Keep the whole favourite on screen and just highlight where you are."));
    bar->addWidget(overview_);
    column->addLayout(bar);
    view_ = new SpaceMapView(this);
    // Also what the map shows while no folder is open.
    view_->setEmptyText(platform::L10n::text("spaceMap.empty", "No files here"));
    column->addWidget(view_, 1);
    status_ = new QLabel(QStringLiteral("—"), this);
    status_->setContentsMargins(10, 5, 10, 5);
    column->addWidget(status_);

    auto& defaults = platform::UserDefaults::standard();
    photosOnly_->setChecked(defaults.value(SpaceMapDefaults::photosOnly));
    overview_->setChecked(defaults.value(SpaceMapDefaults::overview));
    connect(photosOnly_, &QCheckBox::toggled, this, [this](bool on) {
        platform::UserDefaults::standard().set(SpaceMapDefaults::photosOnly.key(),
                                               platform::Value(on));
        reload();
    });
    connect(overview_, &QCheckBox::toggled, this, [this](bool on) {
        platform::UserDefaults::standard().set(SpaceMapDefaults::overview.key(),
                                               platform::Value(on));
        reload();
    });
    connect(rescan_, &QToolButton::clicked, this, [this] {
        if (!current_) return;
        // The favourite that holds the current folder now, not that of the
        // listing on screen, which may still show the folder before.
        std::optional<platform::URL> root;
        if (overview_->isChecked())
            root = spaceMapShownFolder(
                current_, ports_.favorites ? ports_.favorites() : std::vector<SpaceMapFavorite>{},
                true);
        ports_.index->rescan(*current_, root);
    });
    view_->setThumbnailSource(ports_.thumbnails);
    view_->onChoose = [this](const std::string& path) { choose(path); };
    view_->onOpen = [this](const std::string& path) {
        if (ports_.open) ports_.open(platform::URL::fileURL(path, true));
    };
    model_.onResult = [this](const SpaceMapPaneModel::Result& result) { apply(result); };
    revision_ = ports_.index->revision.subscribe([this](std::uint64_t) { reload(); },
                                                 {.skipCurrent = true, .deliverOnMain = true});
    rescan_->setEnabled(false);
}

QString SpaceMapPane::summaryText() const {
    return summary_->text();
}

QString SpaceMapPane::statusText() const {
    return status_->text();
}

void SpaceMapPane::setCurrentFolder(std::optional<platform::URL> folder) {
    current_ = std::move(folder);
    rescan_->setEnabled(current_.has_value());
    reload();
}

void SpaceMapPane::browserSelectionChanged(const std::optional<platform::URL>& changed,
                                           BrowserSelection selection) {
    browser_ = std::move(selection);
    model_.reconcile(changed);
    markSelection();
}

void SpaceMapPane::browserExtraSelectionChanged(BrowserSelection selection) {
    browser_ = std::move(selection);
    markSelection();
}

void SpaceMapPane::markSelection() {
    const auto& chosen = model_.mapSelection() ? model_.mapSelection()
                         : browser_.image       ? browser_.image
                                                : browser_.folder;
    view_->setSelectedPath(chosen ? chosen->path() : std::string());
    std::vector<std::string> extra;
    for (const auto& url : browser_.extraImages) extra.push_back(url.path());
    view_->setExtraSelectedPaths(std::move(extra));
    const auto& listing = model_.current() ? model_.current()->listing : SpaceMapListing::empty();
    status_->setText(QString::fromStdString(spaceMapStatusLine(chosen, listing, ports_.byteText)));
}

void SpaceMapPane::reload() {
    SpaceMapPaneModel::Request request;
    request.current = current_;
    if (ports_.favorites) request.favorites = ports_.favorites();
    request.overview = overview_->isChecked();
    request.photosOnly = photosOnly_->isChecked();
    model_.reload(std::move(request));
    summary_->setSummary(model_.summaryParts());
}

void SpaceMapPane::apply(const SpaceMapPaneModel::Result& result) {
    summary_->setSummary(model_.summaryParts());
    markSelection();  // the status line's size follows the listing
    view_->setOverview(result.request.overview);
    view_->setCurrentPath(result.request.current ? result.request.current->path() : std::string());
    if (!result.changesScene) return;
    view_->setScene(spaceMapSceneRoot(result.listing, ports_.byteText),
                    result.listing.folder ? result.listing.folder->path() : std::string(),
                    result.request.overview ? 1 : 0);
}

void SpaceMapPane::choose(const std::string& path) {
    // The item of the current folder that holds the chosen tile.
    const auto target = model_.choose(platform::URL::fileURL(path));
    markSelection();
    if (ports_.select) ports_.select(target);
}

}  // namespace quillmarsh

/*
 * Builds the pane's toolbar, map and status line and connects them to the model and the index. A
 * change of folder, of a setting or of the index's revision leads to reload(), which hands the
 * model a request; the model answers through onResult, and apply() refreshes the labels and, if
 * the scene changed, the map. Clicks travel the other way: the view reports a path, choose() lets
 * the model turn it into an item of the current folder, and the select port receives that item.
 * markSelection() is where the map's own choice and the browser's selection are weighed against
 * each other, so it has to run after either of them changes.
 */
#include "app/spacemap/ui/SpaceMapPane.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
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
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

QString text(const char* key, const char* english) {
    return QString::fromStdString(platform::L10n::text(key, english));
}

// The caption font: the widget's at 85 %.
void captionStyle(QWidget* widget, bool secondary) {
    // Scales the font the widget has at this moment, so a second call on the same widget would
    // shrink it again: 20 pt becomes 17 pt, then 14.45 pt.
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
    if (secondary) widget->setForegroundRole(QPalette::PlaceholderText);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A Plain frame is drawn in the foreground colour, which is why the Mid role below decides the
    // colour of the line.
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}  // namespace

// One line of caption text shortened to the label's width on every resize,
// in the middle or at the end; the whole text is its tooltip.
class SpaceMapElidedLabel : public QLabel {
public:
    SpaceMapElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
        // Ignored drops the text's width from the layout's reckoning. Otherwise a long summary or
        // path would widen the pane instead of being shortened, and the shortened text would feed
        // back into the label's size.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        captionStyle(this, true);
    }
    void setWholeText(const QString& text) {
        whole_ = text;
        setToolTip(text);
        fit();
    }
    const QString& wholeText() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // After this text() holds only the shortened form, so every fit starts from whole_; shortening
    // the label's own text again could never bring back letters when the pane grows wider.
    void fit() { setText(fontMetrics().elidedText(whole_, mode_, contentsRect().width())); }
    Qt::TextElideMode mode_;
    QString whole_;
};

// The model is built from ports_, not from the parameter, which has been moved from by then. This
// relies on ports_ being declared before model_ in the class.
SpaceMapPane::SpaceMapPane(Ports ports, QWidget* parent)
    : QWidget(parent), ports_(std::move(ports)), model_(ports_.index, ports_.byteText) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    summary_ = new SpaceMapElidedLabel(Qt::ElideMiddle, this);
    summary_->setWholeText(QStringLiteral("—"));
    bar->addWidget(summary_, 1);
    // A gap of at least 8, the bar's spacing on each side of it.
    bar->addSpacing(8 + bar->spacing());
    rescan_ = new QToolButton(this);
    // The symbol at the caption font's size.
    captionStyle(rescan_, false);
    // QFontInfo gives the pixel size even for a font set in points, where QFont::pixelSize() would
    // return -1.
    const int side = QFontInfo(rescan_->font()).pixelSize();
    rescan_->setIcon(QIcon(QPixmap::fromImage(platform::qt::symbolImage(
        "arrow.clockwise", side, palette().color(QPalette::ButtonText), devicePixelRatioF()))));
    rescan_->setIconSize(QSize(side, side));
    rescan_->setAutoRaise(true);
    rescan_->setToolTip(text("spaceMap.rescan", "Rescan"));
    bar->addWidget(rescan_);
    photosOnly_ = new QCheckBox(text("spaceMap.photosOnly", "Photos only"), this);
    captionStyle(photosOnly_, false);
    photosOnly_->setToolTip(text("spaceMap.photosOnlyTip",
                                 "Hide files the grid does not show (archives, documents…)."));
    bar->addWidget(photosOnly_);
    overview_ = new QCheckBox(text("spaceMap.overview", "Overview"), this);
    captionStyle(overview_, false);
    overview_->setToolTip(
        text("spaceMap.overviewTip",
             "Keep the whole favourite on screen and just highlight where you are."));
    bar->addWidget(overview_);
    column->addLayout(bar);
    column->addWidget(divider(this));
    view_ = new SpaceMapView(this);
    // Also what the map shows while no folder is open.
    view_->setEmptyText(platform::L10n::text("spaceMap.empty", "No files here"));
    column->addWidget(view_, 1);
    column->addWidget(divider(this));
    auto* status = new QHBoxLayout;
    status->setContentsMargins(10, 5, 10, 5);
    status->setSpacing(6);
    statusName_ = new QLabel(QStringLiteral("—"), this);
    captionStyle(statusName_, true);
    status->addWidget(statusName_);
    statusSize_ = new QLabel(this);
    captionStyle(statusSize_, true);
    status->addWidget(statusSize_);
    statusPath_ = new SpaceMapElidedLabel(Qt::ElideRight, this);
    status->addWidget(statusPath_, 1);
    column->addLayout(status);

    auto& defaults = platform::UserDefaults::standard();
    // The stored settings go in before the toggled handlers are connected, so restoring them
    // neither writes them back nor starts a reload.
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
        // The view learns of the overview at once, while reload() only asks for the listing.
        // "Photos only" has no such step because it is not part of the map state.
        pushMapState();
        reload();
    });
    connect(rescan_, &QToolButton::clicked, this, [this] {
        if (!current_) return;
        // The favourite that holds the current folder now, not that of the
        // listing on screen, which may still show the folder before.
        std::optional<platform::URL> root;
        // Without the overview root stays empty, and the index is given the current folder alone.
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
    // The value held at subscription is skipped, so building the pane asks for no listing; the
    // first request comes from a later change. Delivery on the main thread is needed because
    // reload() reads and writes widgets.
    revision_ = ports_.index->revision.subscribe([this](std::uint64_t) { reload(); },
                                                 {.skipCurrent = true, .deliverOnMain = true});
    rescan_->setEnabled(false);
    // Hands over the restored overview setting, which no toggled handler has passed on.
    pushMapState();
}

QString SpaceMapPane::summaryText() const {
    return summary_->text();
}

QString SpaceMapPane::summaryToolTip() const {
    return summary_->toolTip();
}

// Asks isHidden() rather than isVisible(), which would also be false for shown labels while the
// pane itself is not on screen. The separators are part of the labels' texts, so "a.jpg", "· 3 MB"
// and "· Trips/a.jpg" join to "a.jpg · 3 MB · Trips/a.jpg".
QString SpaceMapPane::statusText() const {
    QStringList parts{statusName_->text()};
    if (!statusSize_->isHidden()) parts << statusSize_->text();
    if (!statusPath_->isHidden()) parts << statusPath_->wholeText();
    return parts.join(QLatin1Char(' '));
}

QString SpaceMapPane::statusPathToolTip() const {
    return statusPath_->toolTip();
}

void SpaceMapPane::setCurrentFolder(std::optional<platform::URL> folder) {
    // Stored first, since the three calls below all read current_.
    current_ = std::move(folder);
    rescan_->setEnabled(current_.has_value());
    pushMapState();
    reload();
}

void SpaceMapPane::browserSelectionChanged(const std::optional<platform::URL>& changed,
                                           BrowserSelection selection) {
    browser_ = std::move(selection);
    // The model may give up the map's own choice here, so markSelection() has to come after it.
    model_.reconcile(changed);
    markSelection();
}

void SpaceMapPane::browserExtraSelectionChanged(BrowserSelection selection) {
    browser_ = std::move(selection);
    markSelection();
}

void SpaceMapPane::markSelection() {
    // The map's own choice wins, then the browser's image, then its folder. With none of them the
    // view gets an empty path and the name turns to the secondary colour.
    const auto& chosen = model_.mapSelection() ? model_.mapSelection()
                         : browser_.image      ? browser_.image
                                               : browser_.folder;
    view_->setSelectedPath(chosen ? chosen->path() : std::string());
    std::vector<std::string> extra;
    for (const auto& url : browser_.extraImages) extra.push_back(url.path());
    view_->setExtraSelectedPaths(std::move(extra));
    // Until the model has a current result, the status is worked out against the empty listing.
    const auto& listing = model_.current() ? model_.current()->listing : SpaceMapListing::empty();
    const auto status = spaceMapStatus(chosen, listing, ports_.byteText);
    statusName_->setText(QString::fromStdString(status.name));
    // The name reads in the text colour, "—" in the secondary one.
    statusName_->setForegroundRole(chosen ? QPalette::WindowText : QPalette::PlaceholderText);
    statusSize_->setHidden(!status.size);
    // A missing size leaves a bare "· " in the label, which is hidden then and left out by
    // statusText().
    statusSize_->setText(QString::fromStdString("· " + status.size.value_or(std::string())));
    statusPath_->setHidden(status.path.empty());
    statusPath_->setWholeText(QString::fromStdString("· " + status.path));
    // Has to follow setWholeText(), which sets the tooltip to its own text, here with the leading
    // "· ".
    statusPath_->setToolTip(QString::fromStdString(status.path));
}

// Takes the folder, favourites and both settings as they are now into one request, so later
// changes need another call. Without a favourites port the list stays empty. reloads_ counts
// requests, whether or not a result follows.
void SpaceMapPane::reload() {
    ++reloads_;
    SpaceMapPaneModel::Request request;
    request.current = current_;
    if (ports_.favorites) request.favorites = ports_.favorites();
    request.overview = overview_->isChecked();
    request.photosOnly = photosOnly_->isChecked();
    model_.reload(std::move(request));
    // The model's summary is shown right after the request; apply() sets it again once a result is
    // in.
    summary_->setWholeText(QString::fromStdString(model_.summary()));
}

void SpaceMapPane::pushMapState() {
    view_->setOverview(overview_->isChecked());
    view_->setCurrentPath(current_ ? current_->path() : std::string());
}

void SpaceMapPane::apply(const SpaceMapPaneModel::Result& result) {
    summary_->setWholeText(QString::fromStdString(model_.summary()));
    markSelection();  // the status line's size follows the listing
    pushMapState();
    // The labels and marks above are refreshed for any result, but an unchanged scene is left
    // alone, so the view keeps its painted image.
    if (!result.changesScene) return;
    // The variant, 1 for the overview and 0 otherwise, comes from the request that the listing
    // answers. The checkbox may have been toggled since.
    view_->setScene(spaceMapSceneRoot(result.listing, ports_.byteText),
                    result.listing.folder ? result.listing.folder->path() : std::string(),
                    result.request.overview ? 1 : 0);
}

// The view has already marked the tile when it calls this. markSelection() then brings the mark
// and the status line in step with the model, before the browser hears of the choice.
void SpaceMapPane::choose(const std::string& path) {
    // The item of the current folder that holds the chosen tile.
    const auto target = model_.choose(platform::URL::fileURL(path));
    markSelection();
    if (ports_.select) ports_.select(target);
}

}  // namespace quillmarsh

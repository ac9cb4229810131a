/*
 * Shows one viewer window per zone name: present() finds or makes the window in a process-wide
 * table, and the two lookups read the same table. A window owns its view model and a list model
 * that reads the gallery straight from the view model's state. A change of that state calls
 * render(), which picks the loading, failed or gallery page. The grid paints its cells through a
 * delegate and sends opening and saving through fetchThen(). The pages have to exist before the
 * view model is started, and a closing window takes itself out of the table.
 */
#include "app/publishing/ui/SharedGalleryWindowController.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/publishing/ui/ShareStyle.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

constexpr int sharedGalleryTileHeight = 130;
// The tile, the space above the name and the name.
constexpr int sharedGalleryCellHeight = sharedGalleryTileHeight + 4 + 16;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The gallery's photos for the grid; thumbnails decoded as cells come into view.
class SharedPhotoListModel final : public QAbstractListModel {
public:
    explicit SharedPhotoListModel(SharedGalleryViewModel& model) : model_(model) {}

    // Read from the view model on each call, so there is no second list to fall out of step.
    // Without a gallery the static empty vector stands in, which keeps the returned reference
    // valid.
    const std::vector<SharedPhoto>& photos() const {
        static const std::vector<SharedPhoto> none;
        const auto& gallery = model_.state().gallery;
        return gallery ? gallery->photos : none;
    }
    // For a newly loaded gallery. The cached pixmaps are dropped inside the reset, so the view
    // asks again for each cell it draws.
    void reload() {
        beginResetModel();
        thumbnails_.clear();
        endResetModel();
    }
    // Announces only the busy flag, so the decoded thumbnails stay. An empty list is skipped
    // because its last index would be row -1.
    void refreshDownloads() {
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::UserRole});
    }

    // The list is flat: a valid parent is an item, and items have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(photos().size());
    }
    // UserRole tells the delegate whether the photo's full image is being fetched. An invalid
    // index or a row past the end gives an empty variant.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const SharedPhoto& photo = photos()[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole: return qs(photo.filename);
            case Qt::ToolTipRole:
                return qs(
                    SharedGalleryViewModel::toolTip(photo, &platform::L10n::abbreviatedDateTime));
            case Qt::DecorationRole: return thumbnail(photo);
            case Qt::UserRole: return model_.downloading().contains(photo.id.recordName);
            default: return {};
        }
    }

private:
    // Decodes on the first request and keeps the result under the record name until reload(). A
    // null pixmap, from missing or undecodable data, is kept too, so a failed decode is not
    // repeated at each repaint.
    QPixmap thumbnail(const SharedPhoto& photo) const {
        auto found = thumbnails_.find(photo.id.recordName);
        if (found != thumbnails_.end()) return found->second;
        QPixmap pixmap;
        if (photo.thumbnailData)
            pixmap.loadFromData(photo.thumbnailData->data(),
                                static_cast<uint>(photo.thumbnailData->size()));
        return thumbnails_.emplace(photo.id.recordName, pixmap).first->second;
    }

    SharedGalleryViewModel& model_;
    // Mutable because data() is const and still fills the cache.
    mutable std::map<std::string, QPixmap> thumbnails_;
};

// A dark rounded tile with the fitted thumbnail or the placeholder, a busy
// mark while the full image is fetched, and the name below, elided in the middle.
class SharedPhotoCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // sizeHint() answers from this width, so it has to be set before the grid is laid out again.
    void setColumnWidth(int width) { columnWidth_ = width; }
    int spinnerAngle = 0;  // the busy marks' turn
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {columnWidth_, sharedGalleryCellHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect tile(option.rect.left(), option.rect.top(), option.rect.width(),
                         sharedGalleryTileHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 64));
        painter->drawRoundedRect(tile, 4, 4);
        const auto pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
        const QColor secondary = option.palette.color(QPalette::PlaceholderText);
        if (!pixmap.isNull()) {
            // Scaled up or down to touch the tile on at least one axis. A 320 by 240 thumbnail in
            // a 160 by 130 tile becomes 160 by 120, and the difference of the centres, (79, 64) -
            // (79, 59), puts it 5 pixels down, with 5 left below.
            const QPixmap fitted = pixmap.scaled(tile.size(), Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation);
            painter->drawPixmap(tile.center() - fitted.rect().center(), fitted);
        } else {
            const QRectF mark(0, 0, 22, 22);
            platform::qt::paintSymbol(*painter,
                                      mark.translated(QRectF(tile).center() - mark.center()),
                                      "photo", secondary);
        }
        if (index.data(Qt::UserRole).toBool()) {
            // The small indicator over the middle of the tile.
            QRectF busy(0, 0, 16, 16);
            busy.moveCenter(QRectF(tile).center());
            platform::qt::paintSpinner(*painter, busy, spinnerAngle,
                                       option.palette.color(QPalette::Highlight));
        }
        const QFont font = shareFont(10);
        painter->setFont(font);
        painter->setPen(secondary);
        // QRect::bottom() is the last row inside the tile, top + 129. For a cell starting at 0 the
        // name takes rows 133 to 148, within the cell's 150.
        const QRect name(option.rect.left(), tile.bottom() + 4, option.rect.width(), 16);
        painter->drawText(name, Qt::AlignHCenter | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideMiddle,
                                                        name.width()));
        painter->restore();
    }

private:
    int columnWidth_ = SharedGalleryViewModel::minColumnWidth;
};

// One top-level viewer. Its widgets belong to their Qt parents and the raw pointers only refer to
// them; the two models belong to the window itself.
class SharedGalleryWindow final : public QWidget {
public:
    SharedGalleryWindow(const platform::cloud::CKShareMetadata& metadata,
                        SharedGalleryService& service, std::string key);

    SharedGalleryViewModel& model() { return *model_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* statusPage(bool failed);
    QWidget* galleryPage();
    void render();
    void fetchThen(const QModelIndex& index, bool save);
    void fitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The zone name this window is filed under in openSharedGalleries(); closeEvent() needs it to
    // remove the entry.
    std::string key_;
    // Declared before photos_, which holds a reference to it: members are destroyed in reverse
    // order, so the list model goes first.
    std::unique_ptr<SharedGalleryViewModel> model_;
    std::unique_ptr<SharedPhotoListModel> photos_;
    QStackedWidget* pages_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QLabel* failedText_ = nullptr;
    QLabel* countText_ = nullptr;
    QListView* grid_ = nullptr;
    SharedPhotoCellDelegate* cells_ = nullptr;
    // The kind render() showed last. It tells a gallery that has just arrived from a change within
    // one already shown.
    SharedGalleryViewModel::State::Kind shown_ = SharedGalleryViewModel::State::Kind::loading;
};

// The QPointer turns null when its window is destroyed, so an entry cannot dangle; users of the
// table still have to check for null.
std::map<std::string, QPointer<SharedGalleryWindow>>& openSharedGalleries() {
    static std::map<std::string, QPointer<SharedGalleryWindow>> table;
    return table;
}

SharedGalleryWindow::SharedGalleryWindow(const platform::cloud::CKShareMetadata& metadata,
                                         SharedGalleryService& service, std::string key)
    : QWidget(nullptr, Qt::Window), key_(std::move(key)) {
    // Closing deletes the window, but only later, from the event loop. Until then QPointers to it
    // are not null, which is why closeEvent() removes the table entry itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(SharedGalleryViewModel::windowTitle(metadata)));
    SharedGalleryViewModel::Ports ports;
    ports.developmentEnvironment =
        CloudKitEnvironment::current() == CloudKitEnvironment::Environment::development;
    // A fetch may fail after its window closed: the alert then stands alone.
    ports.alert = [window = QPointer<QWidget>(this)](const std::string& message,
                                                     const std::string& informative) {
        QMessageBox box(QMessageBox::Warning, QString(), qs(message), QMessageBox::Ok,
                        window.data());
        box.setInformativeText(qs(informative));
        box.exec();
    };
    model_ = std::make_unique<SharedGalleryViewModel>(metadata, service, std::move(ports));
    photos_ = std::make_unique<SharedPhotoListModel>(*model_);
    setMinimumSize(520, 360);
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    // The order fixes the page indices render() uses: 0 loading, 1 failed, 2 gallery.
    pages_->addWidget(statusPage(false));
    pages_->addWidget(statusPage(true));
    pages_->addWidget(galleryPage());
    layout->addWidget(pages_);
    // Connected only now because render() writes to labels and the grid that the page builders
    // create.
    model_->onChange = [this] { render(); };
    // Shows the initial state before start() has anything to report.
    render();
    model_->start();
}

// Builds the loading or the failed page and keeps its label in loadingText_ or failedText_, where
// render() puts the state's message. The stretches above and below hold the content in the
// vertical middle.
QWidget* SharedGalleryWindow::statusPage(bool failed) {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(30, 30, 30, 30);
    stack->setSpacing(10);
    stack->addStretch();
    if (failed) {
        auto* symbol = new QLabel(page);
        symbol->setObjectName("failureSymbol");
        symbol->setPixmap(
            shareSymbol(*this, "exclamationmark.triangle.fill", 28, QColor(0xff, 0x95, 0x00)));
        symbol->setAlignment(Qt::AlignCenter);
        stack->addWidget(symbol);
    } else {
        auto* busy = new platform::qt::Spinner(32, page);
        busy->setObjectName("loadingSpinner");
        stack->addWidget(busy, 0, Qt::AlignHCenter);
    }
    auto* text = new QLabel(page);
    text->setFont(shareFont(11));
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    stack->addWidget(text);
    if (failed) {
        auto* retry = new QPushButton(publishingText("Try Again"), page);
        // Trying again is simply another start(); its state changes come back through onChange and
        // switch the page.
        QObject::connect(retry, &QPushButton::clicked, page, [this] { model_->start(); });
        stack->addWidget(retry, 0, Qt::AlignHCenter);
        failedText_ = text;
    } else {
        loadingText_ = text;
    }
    stack->addStretch();
    return page;
}

// Builds the header line and the grid, and sets countText_, grid_ and cells_. Needs photos_ to
// exist already, as the grid takes it as its model.
QWidget* SharedGalleryWindow::galleryPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(page);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    countText_ = new QLabel(header);
    auto* hint = new QLabel(publishingText("Double-click a photo to open it."), header);
    for (QLabel* label : {countText_, hint}) {
        label->setFont(shareFont(10));  // the caption size
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    row->addWidget(countText_);
    row->addStretch();
    row->addWidget(hint);
    stack->addWidget(header);
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    grid_ = new QListView;
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(0);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setModel(photos_.get());
    // A view does not take ownership of its delegate, so the grid is made its parent.
    cells_ = new SharedPhotoCellDelegate(grid_);
    grid_->setItemDelegate(cells_);
    // The busy marks turn while any full image is fetched.
    auto* turn = new QTimer(grid_);
    turn->setInterval(platform::qt::Spinner::interval);
    QObject::connect(turn, &QTimer::timeout, grid_, [this] {
        // The timer runs as long as the grid lives; with nothing being fetched a tick costs no
        // repaint.
        if (model_->downloading().empty()) return;
        cells_->spinnerAngle = (cells_->spinnerAngle + platform::qt::Spinner::step) % 360;
        // The angle is not model data, so no signal reports its change and the visible cells have
        // to be repainted by hand.
        grid_->viewport()->update();
    });
    turn->start();
    // The columns depend on the viewport's width, and its resizes reach this window only through
    // eventFilter().
    grid_->viewport()->installEventFilter(this);
    fitColumns();
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid_, &QListView::doubleClicked, grid_,
                     [this](const QModelIndex& index) { fetchThen(index, false); });
    QObject::connect(grid_, &QWidget::customContextMenuRequested, grid_, [this](const QPoint& at) {
        // A scroll area reports this position in viewport coordinates, which is what indexAt() and
        // the viewport's mapToGlobal() expect. Over empty space the index is invalid and no menu
        // opens.
        const QModelIndex index = grid_->indexAt(at);
        if (!index.isValid()) return;
        QMenu menu(grid_);
        menu.addAction(publishingText("Open"), [this, index] { fetchThen(index, false); });
        menu.addAction(publishingText("Save…"), [this, index] { fetchThen(index, true); });
        menu.exec(grid_->viewport()->mapToGlobal(at));
    });
    auto* holder = new QWidget(page);
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(12, 12, 12, 12);
    margins->addWidget(grid_);
    stack->addWidget(holder);
    return page;
}

// Asks the view model for the full image, then opens the file or offers to save it. The row is
// checked against the current list first, since the index may have been held while the context
// menu was open.
void SharedGalleryWindow::fetchThen(const QModelIndex& index, bool save) {
    const auto& photos = photos_->photos();
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= photos.size()) return;
    // A copy, so the photo does not depend on the gallery's vector staying as it is.
    const SharedPhoto photo = photos[static_cast<std::size_t>(index.row())];
    // The callback captures copies and not the window, so it can still run after the window has
    // closed. For the same reason the file dialog has no parent.
    model_->fetchImage(photo, [save, filename = photo.filename,
                               alert = model_->ports().alert](const std::filesystem::path& file) {
        if (!save) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
            return;
        }
        // The dialog asks before replacing an existing file.
        const QString destination =
            QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(filename));
        // An empty name means the dialog was cancelled, and nothing is saved.
        if (destination.isEmpty()) return;
        SharedGalleryViewModel::save(file, destination.toStdString(), filename, alert);
    });
}

// The columns share the grid's width, each cell one column and the space
// beside it, so the rows stand centred. The view lays its rows out with the
// scroll bar's width kept aside, shown or not, so the columns are fitted to
// that width: whether the bar shows then never changes the rows, and a gallery
// that overflows has the columns of one that fits.
void SharedGalleryWindow::fitColumns() {
    const QScrollBar* bar = grid_->verticalScrollBar();
    const QStyle* style = grid_->style();
    // Overlay scroll bars, which report an overlap, take no width. Otherwise the bar's extent
    // comes off: a 680-pixel viewport and a 16-pixel bar leave 664.
    const int width = grid_->maximumViewportSize().width() -
                      (style->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar)
                           ? 0
                           : style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar));
    const auto columns = SharedGalleryViewModel::gridColumns(width);
    // Less one pixel: the view wraps a row that reaches its edge.
    const int cell = std::max(1, (width - 1) / columns.count);
    const QSize grid(cell, sharedGalleryCellHeight + SharedGalleryViewModel::columnSpacing);
    // Setting the grid size lays the view out again, so an unchanged size is left alone when a
    // resize does not alter the cells.
    if (grid_->gridSize() == grid) return;
    // Set before the grid size, so the new layout already asks sizeHint() for the new width. The
    // cell is never wider than its grid slot.
    cells_->setColumnWidth(std::min(columns.width, cell));
    grid_->setGridSize(grid);
}

// Only watches: the event is passed on, so the viewport still handles its own resize.
bool SharedGalleryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, event);
}

void SharedGalleryWindow::render() {
    using Kind = SharedGalleryViewModel::State::Kind;
    const auto& state = model_->state();
    switch (state.kind) {
        case Kind::loading:
            loadingText_->setText(qs(state.message));
            pages_->setCurrentIndex(0);
            break;
        case Kind::failed:
            failedText_->setText(qs(state.message));
            pages_->setCurrentIndex(1);
            break;
        case Kind::loaded:
            // Reloaded only on entering the loaded state. Doing it at each change would throw away
            // the thumbnails and reset the view whenever a fetch starts or ends.
            if (shown_ != Kind::loaded) {
                photos_->reload();
                countText_->setText(qs(SharedGalleryViewModel::photoCountText(
                    state.gallery ? state.gallery->photos.size() : 0)));
            }
            pages_->setCurrentIndex(2);
            break;
    }
    // Compares with the previous kind, so shown_ may be updated only after this line.
    if (state.kind == Kind::loaded && shown_ == Kind::loaded) photos_->refreshDownloads();
    shown_ = state.kind;
}

void SharedGalleryWindow::closeEvent(QCloseEvent* event) {
    auto& table = openSharedGalleries();
    // The comparison with this keeps a window from removing a newer one filed under the same zone
    // name.
    if (auto found = table.find(key_); found != table.end() && found->second == this)
        table.erase(found);
    QWidget::closeEvent(event);
}

}  // namespace

void SharedGalleryWindowController::present(const platform::cloud::CKShareMetadata& metadata) {
    present(metadata, SharedGalleryService::shared());
}

void SharedGalleryWindowController::present(const platform::cloud::CKShareMetadata& metadata,
                                            SharedGalleryService& service) {
    // operator[] adds a null entry for a new zone name, so a window never made and one already
    // destroyed both look like an empty slot.
    auto& slot = openSharedGalleries()[metadata.zoneID.zoneName];
    if (!slot) {
        slot = new SharedGalleryWindow(metadata, service, metadata.zoneID.zoneName);
        // Placed before show(), so the window does not appear elsewhere first.
        placeRememberedWindow(*slot, "SharedGalleryWindow", platform::UserDefaults::standard());
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

// Uses find(), so that asking about an unknown zone name does not add an entry.
QWidget* SharedGalleryWindowController::window(const std::string& zoneName) {
    auto found = openSharedGalleries().find(zoneName);
    return found == openSharedGalleries().end() ? nullptr : found->second.data();
}

// The model belongs to the window, so the pointer is good only until that window is deleted.
SharedGalleryViewModel* SharedGalleryWindowController::model(const std::string& zoneName) {
    auto found = openSharedGalleries().find(zoneName);
    if (found == openSharedGalleries().end() || !found->second) return nullptr;
    return &found->second->model();
}

}  // namespace quillmarsh

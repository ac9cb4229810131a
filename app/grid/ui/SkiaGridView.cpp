#include "app/grid/ui/SkiaGridView.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridCellSize.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// The list's cells: names, folder icons and thumbnails. A thumbnail is asked
// for the first time a cell is drawn; its result is dropped when the list or
// the pixel size changed meanwhile (the generation moved on).
class SkiaGridItemModel final : public QAbstractListModel {
public:
    explicit SkiaGridItemModel(QObject* parent)
        : QAbstractListModel(parent), alive_(std::make_shared<SkiaGridItemModel*>(this)) {}
    ~SkiaGridItemModel() override { alive_.reset(); }

    void reset(std::vector<BrowserItem> items) {
        beginResetModel();
        items_ = std::move(items);
        rows_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            rows_.emplace(key(items_[i]), static_cast<int>(i));
        }
        thumbnails_.assign(items_.size(), Thumbnail{});
        ++generation_;
        endResetModel();
    }

    // Every cell has the grid's size, with or without its thumbnail yet.
    void setCellSize(QSize size) {
        if (size == cellSize_) return;
        cellSize_ = size;
        if (!items_.empty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::SizeHintRole});
    }

    void setThumbnailPixels(int pixels) {
        if (pixels == pixels_) return;
        pixels_ = pixels;
        ++generation_;
        thumbnails_.assign(items_.size(), Thumbnail{});
        if (!items_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }

    const std::vector<BrowserItem>& items() const { return items_; }
    const BrowserItem* item(const QModelIndex& index) const {
        if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) return nullptr;
        return &items_[static_cast<std::size_t>(index.row())];
    }
    int rowOf(const platform::URL& url, bool folder) const {
        auto it = rows_.find((folder ? "folder-" : "image-") + url.path());
        return it == rows_.end() ? -1 : it->second;
    }
    // The image's cell asks for its thumbnail again when it is next drawn.
    void forgetThumbnail(const platform::URL& url) {
        int row = rowOf(url, false);
        if (row < 0) row = rowOf(url.standardized(), false);
        if (row < 0 || row >= static_cast<int>(thumbnails_.size())) return;
        thumbnails_[static_cast<std::size_t>(row)] = Thumbnail{};
        Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
    }
    bool hasThumbnail(int row) const {
        return row >= 0 && row < static_cast<int>(thumbnails_.size()) &&
               thumbnails_[static_cast<std::size_t>(row)].state == State::done;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const BrowserItem* entry = item(index);
        if (!entry) return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const platform::URL& url =
                entry->isFolder() ? entry->asFolder()->url : entry->asImage()->url;
            return QString::fromStdString(url.lastPathComponent());
        }
        if (role == Qt::SizeHintRole && cellSize_.isValid()) return cellSize_;
        if (role != Qt::DecorationRole) return {};
        if (entry->isFolder()) return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        Thumbnail& thumbnail = thumbnails_[static_cast<std::size_t>(index.row())];
        switch (thumbnail.state) {
            case State::none:
                requestThumbnail(index.row(), entry->asImage()->url.path());
                thumbnail.state = State::requested;
                return {};
            case State::requested:
                return {};
            case State::failed:
                return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
            case State::done:
                return thumbnail.pixmap;
        }
        return {};
    }

private:
    enum class State { none, requested, done, failed };
    struct Thumbnail {
        State state = State::none;
        QPixmap pixmap;
    };

    static std::string key(const BrowserItem& item) {
        return item.isFolder() ? "folder-" + item.asFolder()->url.path()
                               : "image-" + item.asImage()->url.path();
    }

    // The cache answers with its level covering the cell (or the original of a
    // small plain file), drawn here to fit the cell's pixel box.
    void requestThumbnail(int row, std::string path) const {
        std::weak_ptr<SkiaGridItemModel*> weak = alive_;
        const std::uint64_t generation = generation_;
        const int pixels = pixels_;
        MultiResolutionCache::shared().requestLevel(
            platform::URL::fileURL(path), levelCovering(pixels),
            MultiResolutionCache::Lane::visible, 0, false,
            [weak, generation, pixels, row](std::optional<BitmapImage> level,
                                            std::optional<std::string>) {
                QImage image;
                if (level && !level->isEmpty()) {
                    image = QImage(level->pixels->data(), level->width, level->height,
                                   level->width * 4, QImage::Format_RGBA8888)
                                .copy();
                    if (std::max(image.width(), image.height()) > pixels)
                        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
                }
                platform::DispatchQueue::main().async([weak, generation, row, image] {
                    if (auto model = weak.lock()) (*model)->deliver(generation, row, image);
                });
            });
    }

    void deliver(std::uint64_t generation, int row, const QImage& image) {
        if (generation != generation_ || row >= static_cast<int>(thumbnails_.size())) return;
        Thumbnail& thumbnail = thumbnails_[static_cast<std::size_t>(row)];
        thumbnail.state = image.isNull() ? State::failed : State::done;
        if (!image.isNull()) thumbnail.pixmap = QPixmap::fromImage(image);
        Q_EMIT dataChanged(index(row), index(row), {Qt::DecorationRole});
    }

    std::vector<BrowserItem> items_;
    std::unordered_map<std::string, int> rows_;
    mutable std::vector<Thumbnail> thumbnails_;
    std::uint64_t generation_ = 0;
    int pixels_ = 0;
    QSize cellSize_;
    std::shared_ptr<SkiaGridItemModel*> alive_;
};

namespace {
constexpr double restoreFocusDelay = 0.1;  // seconds
}

SkiaGridView::SkiaGridView(SelectionManager& selection, QWidget* parent)
    : QWidget(parent), selection_(selection) {
    list_ = new QListView(this);
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setWrapping(true);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setWordWrap(false);
    list_->setDragEnabled(false);
    model_ = new SkiaGridItemModel(this);
    list_->setModel(model_);
    list_->installEventFilter(this);
    setFocusProxy(list_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    QScrollBar* bar = list_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (applyingDepth_ > 0) return;
        pendingScroll_.reset();
        Q_EMIT scrollOffsetChanged(static_cast<double>(value));
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) { applyPendingScroll(); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection&, const QItemSelection&) { selectionChangedInView(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { selectionChangedInView(); });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        openItem(index, QGuiApplication::keyboardModifiers());
    });

    auto& defaults = platform::UserDefaults::standard();
    applyCellSize(gridCellSize(defaults));
    observers_.push_back(defaults.observe(
        CacheDefaults::thumbnailSize.key(),
        [this, &defaults](const std::optional<platform::Value>&) {
            applyCellSize(gridCellSize(defaults));
        },
        platform::DispatchQueue::main()));
    observers_.push_back(selection_.selectedImageURL.subscribe(
        [this](const std::optional<platform::URL>& url) { showSelectedImage(url); },
        {.skipCurrent = true, .deliverOnMain = true}));

    auto& center = platform::NotificationCenter::defaultCenter();
    // A photo whose levels changed, or that was turned, is drawn anew.
    for (std::string_view name : {cacheInvalidatedNotification, imageRotationChangedNotification,
                                  XMPOrientationService::orientationChangedNotification})
        observers_.push_back(center.addObserver(
            name,
            [this](const platform::Notification& note) {
                if (!note.userInfo) return;
                auto it = note.userInfo->find("imageURL");
                if (it == note.userInfo->end()) return;
                if (auto url = it->second.get<platform::URL>()) model_->forgetThumbnail(*url);
            },
            platform::DispatchQueue::main()));
    observers_.push_back(center.addObserver(
        selectAllImagesNotification, [this](const platform::Notification&) { selectAllImages(); },
        platform::DispatchQueue::main()));
    observers_.push_back(center.addObserver(
        restoreGridFocusNotification,
        [this](const platform::Notification&) {
            std::weak_ptr<int> weak = focusToken_;
            platform::DispatchQueue::main().asyncAfter(restoreFocusDelay, [this, weak] {
                if (weak.lock()) list_->setFocus(Qt::OtherFocusReason);
            });
        },
        platform::DispatchQueue::main()));
}

SkiaGridView::~SkiaGridView() {
    observers_.clear();
    focusToken_.reset();
}

void SkiaGridView::setItems(std::vector<BrowserItem> items, std::uint64_t identity,
                            std::vector<GridSection> sections) {
    sections_ = std::move(sections);
    if (hasItems_ && identity == identity_) return;
    hasItems_ = true;
    identity_ = identity;
    ++applyingDepth_;
    model_->reset(std::move(items));
    --applyingDepth_;
    showSelectedImage(selection_.selectedImageURL.get());
    applyFolderToSelect();
}

void SkiaGridView::setFolderToSelect(std::optional<platform::URL> folder) {
    folderToSelect_ = std::move(folder);
    applyFolderToSelect();
}

void SkiaGridView::setScrollOffset(double points) {
    if (!std::isfinite(points)) return;
    pendingScroll_ = std::max(0.0, points);
    applyPendingScroll();
}

double SkiaGridView::scrollOffset() const {
    return static_cast<double>(list_->verticalScrollBar()->value());
}

void SkiaGridView::setAutoScrollSuppressed(bool suppressed) {
    autoScrollSuppressed_ = suppressed;
}

bool SkiaGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool control = key->modifiers().testFlag(Qt::ControlModifier);
    if (onCommandKey) {
        const std::string text = key->text().toStdString();
        if (onCommandKey({text, control, key->modifiers().testFlag(Qt::AltModifier),
                          key->modifiers().testFlag(Qt::MetaModifier),
                          key->modifiers().testFlag(Qt::KeypadModifier)}))
            return true;
    }
    switch (key->key()) {
        case Qt::Key_Space:
            if (onSpace) onSpace();
            return true;
        case Qt::Key_Backspace:
            if (onGoToParent) onGoToParent();
            return true;
        case Qt::Key_Up:
            if (!control) break;
            if (onGoToParent) onGoToParent();
            return true;
        case Qt::Key_Down:
            if (!control) break;
            openItem(list_->currentIndex(), key->modifiers());
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            openItem(list_->currentIndex(), key->modifiers());
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void SkiaGridView::applyCellSize(double points) {
    if (points == cellSize_) return;
    cellSize_ = points;
    const int side = static_cast<int>(std::lround(points));
    list_->setIconSize(QSize(side, side));
    const QSize cell(side + 12, side + list_->fontMetrics().height() + 14);
    list_->setGridSize(cell);
    model_->setCellSize(cell);
    model_->setThumbnailPixels(thumbnailPixelSize(points, devicePixelRatioF()));
    setGridBackingScale(devicePixelRatioF());
}

void SkiaGridView::openItem(const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
    const BrowserItem* item = model_->item(index);
    if (!item) return;
    if (const auto* folder = item->asFolder()) {
        if (onClickFolder) onClickFolder(folder->url);
    } else if (onDoubleClickImage) {
        onDoubleClickImage(*item->asImage(), modifiers);
    }
}

void SkiaGridView::selectionChangedInView() {
    if (applyingDepth_ > 0) return;
    QItemSelectionModel* model = list_->selectionModel();
    const QModelIndex current = list_->currentIndex();
    const BrowserItem* item = model->isSelected(current) ? model_->item(current) : nullptr;
    QModelIndexList rows = model->selectedIndexes();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<platform::URL> images;
    for (const QModelIndex& row : rows) {
        if (const BrowserItem* entry = model_->item(row); entry && entry->asImage())
            images.push_back(entry->asImage()->url);
    }
    if (!item && !rows.isEmpty()) item = model_->item(rows.front());

    if (!item) {
        selection_.clearSelection();
    } else if (const auto* folder = item->asFolder()) {
        selection_.selectFolder(folder->url);
    } else {
        selection_.selectImage(item->asImage()->url);
    }
    if (images.size() < 2) images.clear();
    if (images != selection_.multiSelectedImageURLs.get())
        selection_.multiSelectedImageURLs.set(std::move(images));
}

void SkiaGridView::showSelectedImage(const std::optional<platform::URL>& url) {
    if (!url) return;
    const int row = model_->rowOf(*url, false);
    if (row < 0) return;
    moveCurrent(model_->index(row), false);
}

void SkiaGridView::applyFolderToSelect() {
    if (!folderToSelect_) return;
    const int row = model_->rowOf(*folderToSelect_, true);
    if (row < 0) return;
    folderToSelect_.reset();
    moveCurrent(model_->index(row), true);
}

void SkiaGridView::moveCurrent(const QModelIndex& index, bool tellSelection) {
    QScrollBar* bar = list_->verticalScrollBar();
    const int before = bar->value();
    ++applyingDepth_;
    // The list scrolls to a new current cell by itself; undone while suppressed.
    if (list_->currentIndex() != index || !list_->selectionModel()->isSelected(index))
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (autoScrollSuppressed_) {
        bar->setValue(before);
    } else {
        list_->scrollTo(index);
    }
    --applyingDepth_;
    if (tellSelection) selectionChangedInView();
    if (bar->value() != before) Q_EMIT scrollOffsetChanged(static_cast<double>(bar->value()));
}

void SkiaGridView::applyPendingScroll() {
    if (!pendingScroll_) return;
    QScrollBar* bar = list_->verticalScrollBar();
    const int target = static_cast<int>(std::lround(*pendingScroll_));
    if (target > bar->maximum()) return;  // the list is not laid out that far yet
    pendingScroll_.reset();
    ++applyingDepth_;
    bar->setValue(target);
    --applyingDepth_;
}

void SkiaGridView::selectAllImages() {
    QItemSelection rows;
    int first = -1;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->items()[static_cast<std::size_t>(row)].isFolder()) continue;
        if (first < 0) first = row;
        rows.select(model_->index(row), model_->index(row));
    }
    if (first < 0) return;
    const QModelIndex current = list_->currentIndex();
    const BrowserItem* item = model_->item(current);
    const QModelIndex keep = item && !item->isFolder() ? current : model_->index(first);
    QItemSelectionModel* model = list_->selectionModel();
    ++applyingDepth_;
    model->setCurrentIndex(keep, QItemSelectionModel::NoUpdate);
    model->select(rows, QItemSelectionModel::ClearAndSelect);
    --applyingDepth_;
    selectionChangedInView();
}

}  // namespace quillmarsh

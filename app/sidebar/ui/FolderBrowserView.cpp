#include "app/sidebar/ui/FolderBrowserView.hpp"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/sidebar/FilterPanelModel.hpp"
#include "app/sidebar/FolderPublishing.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebar/ui/FavoriteThumbnailView.hpp"
#include "app/sidebar/ui/FilterPanelView.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/FavoritesDropRules.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

constexpr int subtitleRole = Qt::UserRole + 3;   // QString, empty for none
constexpr int extensionRole = Qt::UserRole + 4;  // QString
constexpr int photoRole = Qt::UserRole + 6;      // bool
constexpr int availableRole = Qt::UserRole + 7;  // bool
constexpr int currentRole = FolderBrowserView::currentRole;
constexpr int favoriteRole = Qt::UserRole + 10;     // offset in the favourites
constexpr int accessoriesRole = Qt::UserRole + 11;  // std::vector<FolderRowAccessory>

// The box of an accessory: the progress indicator's 12-point frame, or the
// square of a symbol beside text of 12 points.
int accessorySide(const FolderRowAccessory& accessory) {
    return accessory.kind == FolderRowAccessory::Kind::progress
               ? 12
               : int(std::ceil(sidebarSymbolSide(12)));
}

// A favourite row is the sidebar's generic folder row, inset 8 from the
// column's sides and 2 from its neighbours.
constexpr int rowInsetX = 8, rowInsetY = 2;

// The area a favourite row draws in, inside the item's rectangle.
QRect favoriteRowArea(const QRect& item) {
    return item.adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);
}

// The generic row's values of the favourite at `index`. An available
// favourite's thumbnail is a view of its own (its cell), so only a
// disconnected one's is painted.
SidebarFolderRowValues favoriteRowValues(const QModelIndex& index, const QPalette& palette,
                                         int spinnerAngle) {
    SidebarFolderRowValues values;
    values.title = index.data(Qt::DisplayRole).toString();
    const QString extension = index.data(extensionRole).toString();
    if (!extension.isEmpty()) values.titleSuffix = "." + extension;
    const QString subtitle = index.data(subtitleRole).toString();
    if (!subtitle.isEmpty()) values.subtitle = subtitle;
    const bool current = index.data(currentRole).toBool();
    const bool available = index.data(availableRole).toBool();
    values.isSelected = current;
    values.isDimmed = !available;
    const int side = FolderBrowserView::thumbnailSide;
    values.thumbnail.size = QSize(side, side);
    if (!available)
        values.thumbnail.paint = [photo = index.data(photoRole).toBool()](QPainter& painter,
                                                                          const QRect& square) {
            paintFavoriteThumbnail(painter, square, QImage(), photo, false);
        };
    const QColor secondary =
        current ? QColor(0, 0, 0, 140) : palette.color(QPalette::PlaceholderText);
    for (const auto& accessory :
         index.data(accessoriesRole).value<std::vector<FolderRowAccessory>>()) {
        using Ink = FolderRowAccessory::Ink;
        const QColor ink = [&] {
            switch (accessory.ink) {
                case Ink::onCurrentRow:
                    return QColor(0, 0, 0, 178);
                case Ink::orange:
                    return QColor(255, 149, 0);
                case Ink::accent:
                    return desktopAccent();
                case Ink::secondary:
                    break;
            }
            return secondary;
        }();
        const int box = accessorySide(accessory);
        values.accessories.push_back(
            {QSize(box, box), [accessory, ink, spinnerAngle](QPainter& painter, const QRect& area) {
                 if (accessory.kind == FolderRowAccessory::Kind::progress) {
                     // The small indicator, scaled to 0.7 about its centre.
                     const QRectF frame(area);
                     const QSizeF scaled = frame.size() * 0.7;
                     platform::qt::paintSpinner(
                         painter,
                         QRectF(frame.center() - QPointF(scaled.width(), scaled.height()) / 2,
                                scaled),
                         spinnerAngle, ink);
                 } else {
                     platform::qt::paintSymbol(painter, QRectF(area), accessory.symbol, ink);
                 }
             }});
    }
    return values;
}

// The row of an available favourite holds its thumbnail view over the
// square the delegate leaves free; clicks and drags go through to the list.
class FavoriteThumbnailCell final : public QWidget {
public:
    FavoriteThumbnailCell(const MappedFolder& favorite, FavoriteThumbnailStore& store,
                          QWidget* parent = nullptr)
        : QWidget(parent),
          view_(new FavoriteThumbnailView(favorite.url, FolderBrowserView::thumbnailSide,
                                          favorite.isPhoto, store, this)) {
        setObjectName("FavoriteThumbnailCell");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        SidebarFolderRowValues values;
        values.thumbnail.size = view_->size();
        view_->move(sidebarFolderRowLayout(favoriteRowArea(rect()), values).thumbnail.topLeft());
    }

private:
    FavoriteThumbnailView* view_;
};

// Draws the favourites as the generic folder rows, and the insertion line
// of a drop; an available one's thumbnail is its cell's view.
class FavoriteRowDelegate final : public QStyledItemDelegate {
public:
    FavoriteRowDelegate(const FavoritesDropState& drop, const int& spinnerAngle, QObject* parent)
        : QStyledItemDelegate(parent), drop_(drop), spinnerAngle_(spinnerAngle) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), FolderBrowserView::rowHeight};
    }
    // The thumbnail's cell covers the whole row.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        paintSidebarFolderRow(*painter, favoriteRowArea(option.rect),
                              favoriteRowValues(index, option.palette, spinnerAngle_),
                              option.palette);
        const int offset = index.data(favoriteRole).toInt();
        const auto insertion = drop_.insertion();
        const int count = index.model()->rowCount();
        if (insertion &&
            (int(*insertion) == offset || (int(*insertion) == count && offset == count - 1))) {
            // At the row's top edge; past the last row, at its bottom edge.
            paintSidebarInsertionLine(*painter, option.rect,
                                      int(*insertion) == offset
                                          ? option.rect.top()
                                          : option.rect.bottom() + 1 - sidebarInsertionLineHeight);
        }
    }

private:
    const FavoritesDropState& drop_;
    const int& spinnerAngle_;
};

// Favourite rows carry "mgfolder:N" when dragged.
// "Add Folder…": the plus symbol and the title 6 apart, centred on a rounded
// plate 8 high above and below, in a margin of 10 left and right and 8 above
// and below that still takes clicks and drops.
class AddFolderButton final : public QPushButton {
public:
    static constexpr int marginX = 10, marginY = 8, paddingY = 8, spacing = 6;

    explicit AddFolderButton(QWidget* parent) : QPushButton(parent) {
        setObjectName("AddFolderButton");
        setFlat(true);
        setAccessibleName(localizedText("Add Folder…"));
        QFont title = font();
        title.setWeight(QFont::Medium);
        const int side = QFontMetrics(title).height();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(marginX, marginY + paddingY, marginX, marginY + paddingY);
        row->setSpacing(spacing);
        row->addStretch(1);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(QPixmap::fromImage(platform::qt::symbolImage(
            "plus.circle.fill", side, palette().color(QPalette::ButtonText), devicePixelRatioF())));
        row->addWidget(symbol);
        auto* text = new QLabel(localizedText("Add Folder…"), this);
        text->setFont(title);
        row->addWidget(text);
        row->addStretch(1);
        for (QLabel* label : {symbol, text}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect().adjusted(marginX, marginY, -marginX, -marginY)), 8, 8);
        painter.fillPath(plate, QColor(255, 255, 255, isDown() ? 36 : 20));
    }
};

class FavoritesTree final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        if (items.isEmpty()) return nullptr;
        const int offset = items.front()->data(0, favoriteRole).toInt();
        auto* data = new QMimeData;
        const QByteArray text = QByteArray::fromStdString(favoriteDragText(std::size_t(offset)));
        data->setText(QString::fromLatin1(text));
        return data;
    }
    QStringList mimeTypes() const override { return {"text/plain"}; }
};

// The column's drop highlight over its content above the split: a rounded
// rectangle (radius 8) inset 2 points from every edge, filled with the accent
// colour at 0.12 and stroked inside with it, 2 points wide, at 0.9 while
// shown; it fades in and out (ease-out, 0.12 s) and never takes clicks.
class DropHighlight final : public QWidget {
public:
    static constexpr int fadeMilliseconds = 120;

    explicit DropHighlight(QWidget* column) : QWidget(column) {
        setObjectName("FavoritesDropHighlight");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(fadeMilliseconds);
        fade_->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            level_ = value.toDouble();
            update();
        });
        column->installEventFilter(this);
        setGeometry(column->rect());
    }
    void setShown(bool shown) {
        if (shown == shown_) return;
        shown_ = shown;
        fade_->stop();
        fade_->setStartValue(level_);
        fade_->setEndValue(shown ? 1.0 : 0.0);
        raise();
        fade_->start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (level_ <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QColor fill = sidebarAccentColor();
        fill.setAlphaF(float(0.12 * level_));
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, fill);
        QColor stroke = sidebarAccentColor();
        stroke.setAlphaF(float(0.9 * level_));
        painter.setPen(QPen(stroke, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);  // inside the shape
    }

private:
    QVariantAnimation* fade_ = nullptr;
    double level_ = 0;
    bool shown_ = false;
};

}  // namespace

FolderBrowserView::FolderBrowserView(FolderManager& folders, QWidget* parent)
    : FolderBrowserView(folders, FavoriteThumbnailStore::shared(), parent) {}

FolderBrowserView::FolderBrowserView(FolderManager& folders, FavoriteThumbnailStore& previews,
                                     QWidget* parent)
    : QWidget(parent),
      folders_(folders),
      previews_(previews),
      dropState_(std::make_unique<FavoritesDropState>(
          [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); })) {
    build();
}

void FolderBrowserView::build() {
    setMinimumWidth(minimumColumnWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* top = new QWidget(this);
    top_ = new QVBoxLayout(top);
    top_->setContentsMargins(0, 0, 0, 0);
    top_->setSpacing(0);

    auto* add = new AddFolderButton(top);
    top_->addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] { chooseFolderToAdd(); });
    addButton_ = add;
    add->setAcceptDrops(true);
    add->installEventFilter(this);

    // One scroll area: the header, the rows, the strip after them and the
    // sections of shared content, at the top of a content at least as tall
    // as the area, which takes drops (appending) where nothing else does.
    scroll_ = new QScrollArea(top);
    scroll_->setObjectName("SidebarScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    content_ = new QWidget;
    content_->setObjectName("SidebarScrollContent");
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, stackBottomPadding);
    contentLayout_->setSpacing(0);
    scroll_->setWidget(content_);
    top_->addWidget(scroll_, 1);

    favoritesHeader_ = new SidebarSectionHeader(
        "star", localizedText("Favorites"), 0, true,
        [this](bool expanded) { setFavoritesExpanded(expanded); }, content_);
    favoritesHeader_->setObjectName("FavoritesHeader");
    favoritesHeader_->setAcceptDrops(true);
    favoritesHeader_->installEventFilter(this);
    contentLayout_->addWidget(favoritesHeader_);

    tree_ = new FavoritesTree(content_);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setIndentation(0);
    tree_->setUniformRowHeights(true);
    tree_->setExpandsOnDoubleClick(false);
    tree_->setMouseTracking(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tree_->setItemDelegate(new FavoriteRowDelegate(*dropState_, spinnerAngle_, tree_));
    spinner_.setInterval(platform::qt::Spinner::interval);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + platform::qt::Spinner::step) % 360;
        tree_->viewport()->update();
    });
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setDefaultDropAction(Qt::CopyAction);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->viewport()->setAcceptDrops(true);
    tree_->viewport()->installEventFilter(this);
    contentLayout_->addWidget(tree_);
    appendStrip_ = new QWidget(content_);
    appendStrip_->setObjectName("FavoritesAppendStrip");
    appendStrip_->setFixedHeight(appendStripHeight);
    appendStrip_->setAcceptDrops(true);
    appendStrip_->installEventFilter(this);
    contentLayout_->addWidget(appendStrip_);
    contentLayout_->addStretch(1);
    content_->setAcceptDrops(true);
    content_->installEventFilter(this);
    filterPanel_ = new FilterPanelView(folders_, this);
    split_ = new VStackSplitView(top, filterPanel_, platform::UserDefaults::standard(),
                                 SidebarDefaults::splitPosition, this);
    filterPanel_->splitHandle = [this] { return split_->handle(); };
    layout_->addWidget(split_, 1);

    auto* highlight = new DropHighlight(top);
    dropState_->onChange = [this, highlight] {
        highlight->setShown(dropState_->highlight());
        tree_->viewport()->update();
    };

    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const QString path = item->data(0, urlRole).toString();
        if (path.isEmpty()) return;
        const bool photo = item->data(0, photoRole).toBool();
        if (nodeSelection_) nodeSelection_->selected.set(std::nullopt);
        folders_.navigateTo(platform::URL::fileURL(path.toStdString(), !photo));
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(at); });

    favoritesObserver_ = folders_.folders.subscribe(
        [this](const std::vector<MappedFolder>& favorites) { showFavorites(favorites); },
        {.skipCurrent = true, .deliverOnMain = true});
    previewsObserver_ = previews_.previews.subscribe(
        [this](const std::map<std::string, FavoritePreview>&) { showPreviews(); },
        {.skipCurrent = true, .deliverOnMain = true});
    // The row of the plain folder on screen is marked: follow what decides it.
    const auto follow = [this](auto& published) {
        shownFolderObservers_.push_back(published.subscribe(
            [this](const auto&) { showPreviews(); }, {.skipCurrent = true, .deliverOnMain = true}));
    };
    follow(folders_.currentDirectory);
    follow(folders_.searchResults);
    follow(folders_.catalogTypes);
    follow(folders_.openSuiteAppKey);
    follow(folders_.openZelkoCollection);
    showFavorites(folders_.folders.get());
}

FolderBrowserView::~FolderBrowserView() {
    favoritesObserver_.cancel();
    previewsObserver_.cancel();
    for (auto& observer : shownFolderObservers_) observer.cancel();
    for (auto& observer : rowSourceObservers_) observer.cancel();
    alive_.reset();
}

SharedContentColumn* FolderBrowserView::hostSharedContent(SharedContentContext context) {
    if (sharedContent_) return sharedContent_;
    nodeSelection_ = context.selection;
    auto& previews = context.folderPreviews;
    if (!previews.counts)
        previews.counts = [store = &previews_](const platform::URL& folder)
            -> std::optional<std::pair<std::int64_t, std::int64_t>> {
            const auto preview = store->preview(folder);
            if (!preview) return std::nullopt;
            return std::pair(preview->photoCount, preview->totalBytes);
        };
    if (!previews.paint)
        previews.paint = [store = &previews_](QPainter& painter, const QRect& square,
                                              const platform::URL& folder) {
            const auto preview = store->preview(folder);
            paintFavoriteThumbnail(painter, square,
                                   favoriteThumbnailImage(preview ? preview->image : std::nullopt),
                                   false, true);
        };
    if (!previews.view)
        previews.view = [store = &previews_](const platform::URL& folder, int side,
                                             QWidget* parent) -> QWidget* {
            return new FavoriteThumbnailView(folder, side, false, *store, parent);
        };
    if (!previews.follow)
        previews.follow = [store = &previews_](std::function<void()> changed) {
            return store->previews.subscribe(
                [changed = std::move(changed)](const auto&) { changed(); },
                {.skipCurrent = true, .deliverOnMain = true});
        };
    // Under the favourites in the one scroll area; the column scrolls them together.
    sharedContent_ = new SharedContentColumn(std::move(context), content_);
    contentLayout_->insertWidget(contentLayout_->indexOf(appendStrip_) + 1, sharedContent_);
    // Drops on the sections (where no row of theirs takes them) append favourites.
    sectionsDropTarget_ = sharedContent_;
    sectionsDropTarget_->setAcceptDrops(true);
    sectionsDropTarget_->installEventFilter(this);
    return sharedContent_;
}

void FolderBrowserView::addBottomWidget(QWidget* widget) {
    if (!widget) return;
    // Last of the column's content above the split: under the scroll area of
    // the favourites and the sections, over the filter panel.
    widget->setParent(scroll_->parentWidget());
    top_->addWidget(widget);
    // Dropped files append favourites; favourites are not moved here.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    bottomDropTargets_.push_back(widget);
}

void FolderBrowserView::showFavorites(const std::vector<MappedFolder>& favorites) {
    tree_->clear();
    for (std::size_t k = 0; k < favorites.size(); ++k) {
        const MappedFolder& favorite = favorites[k];
        const FolderRowTitle title = folderRowTitle(favorite);
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(title.name)});
        item->setData(0, urlRole, QString::fromStdString(favorite.url.path()));
        item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        item->setData(0, favoriteRole, int(k));
        item->setData(0, extensionRole, QString::fromStdString(title.extension));
        item->setData(0, photoRole, favorite.isPhoto);
        item->setData(0, availableRole, favorite.isAvailable);
        tree_->addTopLevelItem(item);
        item->setHidden(!favoritesExpanded_);
        // Its thumbnail asks the store for the preview whenever it comes on screen.
        if (favorite.isAvailable)
            tree_->setItemWidget(item, 0, new FavoriteThumbnailCell(favorite, previews_));
    }
    fitRows();
    showFavoritesHeader();
    showPreviews();
}

void FolderBrowserView::fitRows() {
    int shown = 0;
    for (int k = 0; k < tree_->topLevelItemCount(); ++k)
        if (!tree_->topLevelItem(k)->isHidden()) ++shown;
    tree_->setFixedHeight(shown * rowHeight);
}

void FolderBrowserView::setFavoritesExpanded(bool expanded) {
    if (expanded == favoritesExpanded_) return;
    favoritesExpanded_ = expanded;
    for (int k = 0; k < tree_->topLevelItemCount(); ++k)
        tree_->topLevelItem(k)->setHidden(!expanded);
    fitRows();
    showFavoritesHeader();
    dropState_->onChange();
}

void FolderBrowserView::showFavoritesHeader() {
    favoritesHeader_->setExpanded(favoritesExpanded_);
    favoritesHeader_->setCount(std::int64_t(folders_.folders.get().size()));
}

void FolderBrowserView::showPreviews() {
    const auto favorites = folders_.folders.get();
    const auto current = folders_.plainFolderDirectory();
    const std::string currentPath = current ? current->standardized().path() : std::string();
    bool caching = false;
    for (int k = 0; k < tree_->topLevelItemCount() && k < int(favorites.size()); ++k) {
        QTreeWidgetItem* item = tree_->topLevelItem(k);
        const MappedFolder& favorite = favorites[std::size_t(k)];
        const auto preview = previews_.preview(favorite.url);
        std::optional<std::string> mirroredCount;
        if (rowSources_.mirrored && !favorite.isPhoto)
            if (const auto mirrored = rowSources_.mirrored(favorite.url))
                mirroredCount = mirroredPhotoCount(favorite.url, *mirrored);
        const auto subtitle = folderRowShownSubtitle(favorite, preview, mirroredCount);
        item->setData(0, subtitleRole, QString::fromStdString(subtitle.value_or("")));
        item->setToolTip(
            0, QString::fromStdString(folderRowHelp(favorite, mirroredCount.has_value())));
        const std::string favoritePath = favorite.url.standardized().path();
        const bool isCurrent = !currentPath.empty() && currentPath == favoritePath;
        const auto accessories = folderRowAccessories(
            favorite, cachingPath_.has_value() && isCachingInside(*cachingPath_, favoritePath),
            isCurrent, rowSources_.isShared && rowSources_.isShared(favorite.url));
        caching = caching || std::ranges::any_of(accessories, [](const auto& accessory) {
                      return accessory.kind == FolderRowAccessory::Kind::progress;
                  });
        item->setData(0, accessoriesRole, QVariant::fromValue(accessories));
        item->setData(0, currentRole, isCurrent);
    }
    if (caching && !spinner_.isActive()) spinner_.start();
    if (!caching) spinner_.stop();
    tree_->viewport()->update();
}

void FolderBrowserView::setRowSources(FavoriteRowSources sources) {
    for (auto& observer : rowSourceObservers_) observer.cancel();
    rowSourceObservers_.clear();
    rowSources_ = std::move(sources);
    if (rowSources_.follow) {
        std::weak_ptr<int> weak = alive_;
        rowSourceObservers_ = rowSources_.follow([this, weak] {
            if (weak.lock()) showPreviews();
        });
    }
    showPreviews();
}

QString FolderBrowserView::helpAt(const QPoint& point) const {
    QTreeWidgetItem* item = tree_->itemAt(point);
    if (!item) return {};
    const QModelIndex index = tree_->indexAt(point);
    const auto accessories = index.data(accessoriesRole).value<std::vector<FolderRowAccessory>>();
    const auto layout =
        sidebarFolderRowLayout(favoriteRowArea(tree_->visualRect(index)),
                               favoriteRowValues(index, tree_->palette(), spinnerAngle_));
    for (std::size_t k = 0; k < layout.accessories.size() && k < accessories.size(); ++k)
        if (layout.accessories[k].adjusted(-2, -2, 2, 2).contains(point))
            return QString::fromStdString(accessories[k].help);
    // The row's help belongs to its subtitle line.
    return layout.subtitle.contains(point) ? item->toolTip(0) : QString();
}

void FolderBrowserView::setCachingPath(std::optional<std::string> path) {
    if (path == cachingPath_) return;
    cachingPath_ = std::move(path);
    showPreviews();
}

std::size_t FolderBrowserView::insertionAt(double y) const {
    const int count = tree_->topLevelItemCount();
    std::vector<FavoritesCatcherRow> rows;
    for (int k = 0; k < count; ++k) {
        const QRect rect = tree_->visualItemRect(tree_->topLevelItem(k));
        if (rect.isEmpty()) continue;
        // The row under the drop is its slot.
        if (y >= rect.top() && y < rect.top() + rect.height())
            return std::size_t(
                FavoritesDropSlot::row(k, rect.height()).targetIndex(y - rect.top()));
        rows.push_back({k, double(rect.top()), double(rect.height())});
    }
    return std::size_t(catcherInsertionIndex(rows, count, y));
}

std::size_t FolderBrowserView::catcherInsertionAt(double y) const {
    const int count = int(folders_.folders.get().size());
    std::vector<FavoritesCatcherRow> rows;
    if (favoritesExpanded_) {
        const QPoint origin = tree_->viewport()->mapTo(content_, QPoint());
        for (int k = 0; k < tree_->topLevelItemCount(); ++k) {
            const QRect rect = tree_->visualItemRect(tree_->topLevelItem(k)).translated(origin);
            if (!rect.isEmpty()) rows.push_back({k, double(rect.top()), double(rect.height())});
        }
    }
    return std::size_t(catcherInsertionIndex(rows, count, y));
}

bool FolderBrowserView::isUnderPaddedStack(double y) const {
    int bottom = 0;
    for (int k = 0; k < contentLayout_->count(); ++k)
        if (const QWidget* widget = contentLayout_->itemAt(k)->widget();
            widget && !widget->isHidden())
            bottom = std::max(bottom, widget->geometry().bottom() + 1);
    return y >= bottom + stackBottomPadding;
}

bool FolderBrowserView::eventFilter(QObject* watched, QEvent* event) {
    const auto fixed = [](std::function<std::size_t()> position) {
        return [position = std::move(position)](double) { return position(); };
    };
    if (watched == tree_->viewport()) {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const QString text = helpAt(help->pos()); !text.isEmpty())
                QToolTip::showText(help->globalPos(), text, tree_->viewport());
            else
                QToolTip::hideText();
            return true;
        }
        if (handleDragEvent(event, [this](double y) { return insertionAt(y); })) return true;
    } else if (watched == addButton_ || watched == favoritesHeader_) {
        if (handleDragEvent(event, fixed([] { return std::size_t(0); }))) return true;
    } else if (watched == content_) {
        // The padded stack of the sections appends; under it lies the catcher alone.
        if (auto* drag = dynamic_cast<QDropEvent*>(event);
            drag && isUnderPaddedStack(drag->position().y())) {
            if (handleDragEvent(
                    event, [this](double y) { return catcherInsertionAt(y); }, DropTarget::catcher))
                return true;
        } else if (handleDragEvent(event,
                                   fixed([this] { return folders_.folders.get().size(); }))) {
            return true;
        }
    } else if (watched == appendStrip_ || (watched && watched == sectionsDropTarget_)) {
        if (handleDragEvent(event, fixed([this] { return folders_.folders.get().size(); })))
            return true;
    } else if (std::ranges::find(bottomDropTargets_, watched) != bottomDropTargets_.end()) {
        if (handleDragEvent(event, fixed([this] { return folders_.folders.get().size(); }),
                            DropTarget::filesOnly))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// What a drag over the favourites carries: its text ("mgfolder:N" names a
// favourite) and its file URLs. The text is at hand at once, so it also
// stands as the drag's one text item.
FavoritesDragPayload favoritesPayload(const QMimeData* data) {
    FavoritesDragPayload payload;
    if (!data) return payload;
    // Its own text only: Qt also reads a URL list as text.
    if (data->hasFormat("text/plain")) {
        std::string text = data->text().toStdString();
        payload.textProviders.push_back([text](auto done) { done(text); });
        payload.plainString = std::move(text);
    }
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            payload.urls.push_back(platform::URL::fileURL(url.toLocalFile().toStdString()));
    return payload;
}

}  // namespace

bool FolderBrowserView::handleDragEvent(QEvent* event,
                                        const std::function<std::size_t(double y)>& positionAt,
                                        DropTarget target) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            const auto payload = favoritesPayload(drag->mimeData());
            if (target == DropTarget::catcher
                    ? catcherAccepts(payload)
                    : validateFavoritesDrop(payload, target == DropTarget::movesFavorites)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                dropState_->setInsertion(positionAt(drag->position().y()));
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            dropState_->setInsertion(std::nullopt);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const auto payload = favoritesPayload(drop->mimeData());
            const auto position = int(positionAt(drop->position().y()));
            dropState_->clear();
            std::weak_ptr<int> weak = alive_;
            // Both run on the next turn: they change the rows this event came through.
            const FavoritesPerform add = [this, weak](std::vector<platform::URL> urls, int index) {
                platform::DispatchQueue::main().async([this, weak, urls = std::move(urls), index] {
                    if (!weak.lock()) return;
                    if (addFavoritesAt(folders_, urls, index,
                                       nodeSelection_ ? &nodeSelection_->selected : nullptr))
                        setFavoritesExpanded(true);
                });
            };
            const FavoritesReorder move = [this, weak](int from, int to) {
                platform::DispatchQueue::main().async([this, weak, from, to] {
                    if (weak.lock()) moveFavorite(folders_, from, to);
                });
            };
            const bool taken = target == DropTarget::catcher
                                   ? performCatcherDrop(payload, position, add)
                                   : performFavoritesDrop(payload, position, add,
                                                          target == DropTarget::movesFavorites
                                                              ? std::optional(move)
                                                              : std::nullopt);
            if (!taken) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            return true;
        }
        default:
            return false;
    }
}

void FolderBrowserView::setShareEntries(std::function<void(QMenu&, const platform::URL&)> entries) {
    shareEntries_ = std::move(entries);
}

void FolderBrowserView::setPublishOnline(
    std::function<void(const std::vector<platform::URL>&)> publish) {
    publishOnline_ = std::move(publish);
}

void FolderBrowserView::publishFavoriteOnline(const MappedFolder& favorite) {
    if (favorite.isPhoto) {
        publishOnline_({favorite.url});
        return;
    }
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([this, weak, favorite] {
        auto urls = favoritePhotosToPublish(favorite.url, false);
        platform::DispatchQueue::main().async([this, weak, urls = std::move(urls)] {
            if (!weak.lock()) return;
            if (urls.empty())
                platform::playAlertSound();
            else if (publishOnline_)
                publishOnline_(urls);
        });
    });
}

void FolderBrowserView::showMenu(const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) return;
    const int offset = item->data(0, favoriteRole).toInt();
    const auto favorites = folders_.folders.get();
    if (offset >= int(favorites.size())) return;
    QMenu menu(this);
    fillFavoriteMenu(menu, favorites[std::size_t(offset)]);
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

void FolderBrowserView::fillFavoriteMenu(QMenu& menu, const MappedFolder& favorite) {
    menu.addAction(localizedText("Show in File Manager"), this,
                   [favorite] { platform::Workspace::revealInFileManager(favorite.url); });
    QAction* publish = menu.addAction(localizedText("Publish Folder Online…"), this,
                                      [this, favorite] { publishFavoriteOnline(favorite); });
    publish->setEnabled(publishOnline_ != nullptr);
    menu.addSeparator();
    if (shareEntries_) {
        shareEntries_(menu, favorite.url);
        menu.addSeparator();
    }
    menu.addAction(localizedText("Remove from Favorites"), this,
                   [this, favorite] { folders_.removeFavorite(favorite); });
}

void FolderBrowserView::chooseFolderToAdd() {
    // A window of its own and modeless: the call returns at once and the
    // folders chosen arrive when the dialog is confirmed.
    auto* dialog = new QFileDialog(this, localizedText("Add Folder…"),
                                   QString::fromStdString(platform::Paths::home().string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Several folders at once need the non-native dialog's multi-selection.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted) return;
        QStringList chosen = dialog->selectedFiles();
        // A folder named in the name field is the choice: the list's extended
        // selection keeps rows it highlighted while a path was typed. Several
        // rows picked in the list show there as quoted names and stand.
        if (const auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            const QString typed = name->text().trimmed();
            const QString path = QDir::cleanPath(dialog->directory().absoluteFilePath(typed));
            if (!typed.isEmpty() && !typed.contains('"') && QFileInfo(path).isDir())
                chosen = {path};
        }
        std::vector<platform::URL> folders;
        for (const QString& folder : chosen)
            folders.push_back(platform::URL::fileURL(folder.toStdString(), true));
        addChosenFolders(folders_, folders);
    });
    dialog->show();
}

}  // namespace quillmarsh

/*
 * Hosts the grid controller in a Qt widget. Qt events are turned into controller calls, and the
 * controller answers through its hooks, which repaint or start drags, and through the coordinator,
 * which passes selection, opening, scrolling and drops to the selection manager and the host. New
 * lists come in through setItems, which builds the cells, hands them to the controller and then
 * settles the selection. The counter applyingDepth_ is raised while code, not the user, changes
 * the grid, so that the resulting callbacks are not reported back as user actions. Work put off to
 * the main queue checks alive_ before it touches the widget.
 */
#include "app/grid/ui/SkiaGridView.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/browser/InternalDragMarker.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/grid/GridAccessibility.hpp"
#include "app/grid/GridCellSize.hpp"
#include "app/grid/GridDragImage.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/grid/GridPresetPreview.hpp"
#include "app/grid/ui/GridAccessible.hpp"
#include "app/grid/ui/GridDragPixmap.hpp"
#include "app/grid/ui/GridEmbeddedPreview.hpp"
#include "app/grid/ui/GridPainter.hpp"
#include "app/grid/ui/GridRemotePlaceholder.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AlertSound.hpp"
#include "platform/Clock.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtNotifications.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"

namespace quillmarsh {

namespace {

constexpr double restoreFocusDelay = 0.1;  // seconds
constexpr int scrollBarWidth = 12;
// The two factors are reciprocal, so a step in and a step out cancel: 100 goes to 150 and back to
// 100, as long as neither end is clamped.
constexpr double zoomInFactor = 1.5;
constexpr double zoomOutFactor = 2.0 / 3.0;
constexpr std::string_view dragSourceType = internalDragMarkerType;
// Posted around a drag out of the grid.
struct GridDragBegan {
    static constexpr std::string_view name = "MGGridDragBegan";
};
struct GridDragEnded {
    static constexpr std::string_view name = "MGGridDragEnded";
};

// Searched from the top, first match wins. The size in the type has to follow the number of rows:
// too many rows do not compile, while too few leave zero-filled pairs at the end without an error.
constexpr std::array<std::pair<int, GridKey>, 29> qtKeys{{
    {Qt::Key_Home, GridKey::home},
    {Qt::Key_End, GridKey::end},
    {Qt::Key_PageUp, GridKey::pageUp},
    {Qt::Key_PageDown, GridKey::pageDown},
    {Qt::Key_Return, GridKey::returnKey},
    {Qt::Key_Enter, GridKey::enter},
    {Qt::Key_Space, GridKey::space},
    {Qt::Key_Left, GridKey::left},
    {Qt::Key_Right, GridKey::right},
    {Qt::Key_Down, GridKey::down},
    {Qt::Key_Up, GridKey::up},
    {Qt::Key_0, GridKey::digit0},
    {Qt::Key_1, GridKey::digit1},
    {Qt::Key_2, GridKey::digit2},
    {Qt::Key_3, GridKey::digit3},
    {Qt::Key_4, GridKey::digit4},
    {Qt::Key_5, GridKey::digit5},
    {Qt::Key_6, GridKey::digit6},
    {Qt::Key_7, GridKey::digit7},
    {Qt::Key_8, GridKey::digit8},
    {Qt::Key_9, GridKey::digit9},
    {Qt::Key_BracketLeft, GridKey::bracketLeft},
    {Qt::Key_BracketRight, GridKey::bracketRight},
    {Qt::Key_Backslash, GridKey::backslash},
    {Qt::Key_F2, GridKey::f2},
    {Qt::Key_Equal, GridKey::equal},
    {Qt::Key_Minus, GridKey::minus},
    {Qt::Key_Plus, GridKey::keypadPlus},
    {Qt::Key_Backspace, GridKey::backspace},
}};

// The keypad cases come before the table because the table has one entry per Qt key and gives
// plain minus for Key_Minus. Keys found in neither place become GridKey::other.
GridKey gridKey(int key, bool keypad) {
    if (keypad && key == Qt::Key_Plus) return GridKey::keypadPlus;
    if (keypad && key == Qt::Key_Minus) return GridKey::keypadMinus;
    if (keypad && key == Qt::Key_Enter) return GridKey::enter;
    // A plus typed off the keypad is reported as the equal key. On a US layout Ctrl+Shift+=
    // arrives as Key_Plus, becomes GridKey::equal and so still zooms in.
    for (const auto& [qt, grid] : qtKeys)
        if (qt == key) return grid == GridKey::keypadPlus && !keypad ? GridKey::equal : grid;
    return GridKey::other;
}

GridModifiers modifiersOf(Qt::KeyboardModifiers m) {
    GridModifiers out;
    out.shift = m.testFlag(Qt::ShiftModifier);
    out.control = m.testFlag(Qt::ControlModifier);
    out.alt = m.testFlag(Qt::AltModifier);
    out.meta = m.testFlag(Qt::MetaModifier);
    return out;
}

GridPoint pointOf(const QPointF& p) {
    return {p.x(), p.y()};
}

// Keeps the order of the drag and drops what is not a local file, so a dragged web link gives an
// empty list, as does a null mime object.
std::vector<platform::URL> fileURLs(const QMimeData* mime) {
    std::vector<platform::URL> urls;
    if (!mime) return urls;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            urls.push_back(platform::URL::fileURL(url.toLocalFile().toStdString()));
    return urls;
}

// Tests that the marker format is present, not what its bytes hold. startDrag sets it on each drag
// that leaves a grid.
bool fromGrid(const QMimeData* mime) {
    return mime && mime->hasFormat(QString::fromUtf8(dragSourceType.data(), dragSourceType.size()));
}

// The desktop's folder icon at 256 pixels, drawn for folders and under
// their previews; made once for every grid. Main thread.
GridTextureRef folderPlaceholderPicture() {
    // A function-local static is built at the first call, when QApplication exists; QPixmap cannot
    // be made before that. A null icon is remembered as an empty reference and not tried again, so
    // callers must test the result.
    static const GridTextureRef picture = [] {
        const QImage icon =
            QFileIconProvider().icon(QAbstractFileIconProvider::Folder).pixmap(256, 256).toImage();
        return icon.isNull() ? GridTextureRef() : GridTexture::make(gridBitmap(icon), true);
    }();
    return picture;
}

// The pictures the requests draw with Qt.
struct QtCellPictures final : GridThumbnailRequests::Pictures {
    std::optional<BitmapImage> embeddedPreview(const platform::URL& url, int maxPixels) override {
        // The namespace is spelled out because the member of the same name hides the free
        // function; without it the method would call itself without end. The same holds for
        // fileTypePlaceholder below.
        return quillmarsh::embeddedPreview(url, maxPixels);
    }
    std::optional<BitmapImage> remotePlaceholder(int side) override {
        return remotePlaceholderImage(side);
    }
    std::optional<BitmapImage> fileTypePlaceholder(const platform::URL& url, int size) override {
        return quillmarsh::fileTypePlaceholder(url, size);
    }
};

}  // namespace

// What the grid reports, carried out for the browser.
class SkiaGridView::Coordinator final : public MGSkiaGridViewDelegate {
public:
    explicit Coordinator(SkiaGridView& view) : view_(view) {}

    unsigned implements() const override {
        // The two drop calls are in the mask only when the host takes drops at the moment of the
        // call; the other three are in it regardless.
        return multiSelectionChangedCall | didPressSpaceCall | visibleRangeChangedCall |
               (view_.host_.takesDrops() ? dropXMPFileCall | dropFinderURLsCall : 0u);
    }

    void dropXMPFile(const platform::URL& sidecar, const MGGridItem& item) override {
        view_.host_.dropXMPFile(sidecar, item);
    }

    void dropFinderURLs(const std::vector<platform::URL>& urls) override {
        view_.host_.dropFiles(urls);
    }

    void selectionChanged(const MGGridItem& item) override {
        // A selection that followHostSelection or setItems is applying came from outside, so it is
        // not sent back to the selection manager.
        if (view_.applyingDepth_ > 0) return;
        if (item.isFolder)
            view_.selection_.selectFolder(item.url);
        else
            view_.selection_.selectImage(item.url);
    }

    void multiSelectionChanged(const std::vector<std::string>& ids) override {
        std::vector<platform::URL> images;
        // The published list is either empty or holds at least two images. One photo and one
        // folder are two IDs but one image, so the list is cleared; two photos and a folder
        // publish the two photos.
        if (ids.size() > 1) images = view_.selectedImageURLs();
        if (images.size() < 2) images.clear();
        if (images != view_.selection_.multiSelectedImageURLs.get())
            view_.selection_.multiSelectedImageURLs.set(std::move(images));
    }

    void openItem(const MGGridItem& item, GridModifiers modifiers) override {
        // The grid item has no image record, so the listed entry is looked up by ID, and an ID
        // that is not listed opens nothing. The last branch dereferences asImage(), which relies
        // on an entry that is not a folder being an image.
        const BrowserItem* entry = view_.browserItem(item.itemID);
        if (!entry) return;
        if (const auto* folder = entry->asFolder()) {
            view_.host_.openFolder(folder->url);
        } else if (const auto document = view_.suiteDocument(item.url)) {
            // It opens in its own application, never here.
            if (!view_.host_.openSuiteDocument(*document)) platform::playAlertSound();
        } else if (view_.lookups_->isMissingRemotePlaceholder(item)) {
            platform::playAlertSound();  // nothing on this computer to open yet
        } else {
            view_.host_.openImage(*entry->asImage(), modifiers);
        }
    }

    void didPressSpace(const MGGridItem& item) override {
        // Beeps where there is no picture to act on: a suite document without a thumbnail or a
        // remote photo that is not here. A suite document that has a thumbnail goes to the host
        // like a photo.
        if (view_.isSuiteDocumentWithoutThumbnail(item) ||
            view_.lookups_->isMissingRemotePlaceholder(item))
            platform::playAlertSound();
        else
            view_.host_.space();
    }

    // Alt-click opens an image in the external editor; folders and read-only
    // images ignore it.
    void altClickItem(const MGGridItem& item) override {
        if (item.isFolder || item.isReadOnly) return;
        view_.host_.altClickImage(item.url);
    }

    void thumbnailSizeChanged(double points) override {
        // Writing the default also triggers this grid's own observer of the key, which calls
        // applyCellSize. That leaves the size alone while a zoom is running.
        platform::UserDefaults::standard().set(CacheDefaults::thumbnailSize.key(), points);
        ThumbnailScheduler::shared().noteInteraction();
    }

    void scrollOffsetChanged(double points) override {
        // The bar follows each offset change, but only changes outside an applying section go on
        // to the binding and count as user interaction.
        view_.syncScrollBar();
        if (view_.applyingDepth_ == 0) {
            ThumbnailScheduler::shared().noteInteraction();
            view_.publishScrollOffset(points);
        }
    }

    void layoutChanged(double, double, std::int64_t) override { view_.syncScrollBar(); }

    // The preloader keeps its window around the visible cells, and the
    // cache's folder walk re-centres on the first photo shown that is on
    // this computer.
    void visibleRangeChanged(std::int64_t first, std::int64_t last) override {
        if (view_.applyingDepth_ > 0) return;
        // The predicate binds the lookups object that exists now. setLookupServices can replace
        // that object, so the predicate is good for this call and must not be stored.
        const auto report = view_.controller_.visibleRangeReport(
            first, last, [&lookups = *view_.lookups_](const MGGridItem& item) {
                return lookups.isRemotePlaceholder(item);
            });
        if (!report) return;
        TexturePreloader::shared().noteVisibleRange(report->count, report->anchor);
        if (report->walkFrom) ThumbnailScheduler::shared().noteVisibleItem(*report->walkFrom);
    }

    // Takes the Ctrl or Meta shortcuts and returns false for the rest. The press counts as handled
    // even when it had no effect, such as down with nothing selected or a zoom at its limit.
    bool handleKeyDown(const GridKeyPress& key) override {
        GridController& grid = view_.controller_;
        if (!key.control && !key.meta) return false;
        switch (key.key) {
            case GridKey::equal:
            case GridKey::keypadPlus:
                zoomBy(zoomInFactor, key.repeat);
                return true;
            case GridKey::minus:
            case GridKey::keypadMinus:
                zoomBy(zoomOutFactor, key.repeat);
                return true;
            case GridKey::down:
                if (const MGGridItem* focus = grid.selectedItem())
                    openItem(*focus, key.modifiers());
                return true;
            case GridKey::up:
                view_.host_.goToParent();
                return true;
            default:
                return false;
        }
    }

    void menuForItem(const MGGridItem& item, GridPoint at) override {
        std::optional<GridMenu> menu = view_.host_.menuForItem(item);
        if (!menu || menu->items.empty()) return;
        // popup() returns at once, so the menu's callbacks run after this method has ended. They
        // refer to the host itself, not to this local name, and the host therefore has to outlive
        // the menu.
        GridViewHost& host = view_.host_;
        auto* shown = new GridQMenu(
            std::move(*menu), [&host](GridMenu& shownMenu) { host.refillMenu(shownMenu); },
            [&host](const GridMenuItem& chosen) { host.performMenuItem(chosen); }, &view_);
        // The menu deletes itself when it closes; if the view goes first, it is deleted as the
        // view's child.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(view_.mapToGlobal(QPointF(at.x, at.y).toPoint()));
    }

private:
    // At a limit, the beep sounds once for a held key.
    void zoomBy(double factor, bool repeat) {
        GridController& grid = view_.controller_;
        // Steps start from the size the running animation is heading for, not the one on screen.
        // Two quick presses at 100 aim for 150 and then 225 even if the cells have only reached
        // 120, limits permitting. At a limit the clamp gives back the target itself, the
        // difference is 0 and no animation starts.
        const double size =
            std::clamp(grid.zoomTargetSize() * factor, minimumThumbnailSize, maximumThumbnailSize);
        if (std::abs(size - grid.zoomTargetSize()) > 0.01)
            grid.animateZoomToSize(size);
        else if (!repeat)
            platform::playAlertSound();
    }

    SkiaGridView& view_;
};

// Several lambdas in this list use members that are built later in it, such as lookups_ and
// folderPreviews_. They read the members when called, not when created, so none of them may be
// called before construction has passed those members. Reading late also lets the requests see the
// lookups that setLookupServices puts in place.
SkiaGridView::SkiaGridView(SelectionManager& selection, GridCommands& commands, GridViewHost& host,
                           QWidget* parent)
    : QWidget(parent),
      selection_(selection),
      host_(host),
      coordinator_(std::make_unique<Coordinator>(*this)),
      requests_(std::make_unique<GridThumbnailRequests>(
          std::make_shared<QtCellPictures>(),
          GridThumbnailRequests::Services{
              .folderPreview = [this](const platform::URL& folder,
                                      int px) { folderPreviews_->request(folder, px); },
              .showsFileTypeOnly =
                  [this](const MGGridItem& item) { return isSuiteDocumentWithoutThumbnail(item); },
              .lookups = [this]() -> GridLookups& { return *lookups_; },
          })),
      controller_(
          [this] {
              GridController::Hooks hooks;
              // update() queues a paint and merges repeated requests into one, while repaint()
              // paints before it returns. The controller has both so that it can ask for a frame
              // at once.
              hooks.needsRender = [this] { update(); };
              hooks.renderNow = [this] { repaint(); };
              hooks.backingScale = [this] { return devicePixelRatioF(); };
              hooks.startDrag = [this](const GridDragPayload& payload) { startDrag(payload); };
              hooks.reduceMotion = [] { return platform::Accessibility::reduceMotion(); };
              hooks.selectionNoted = [this] { announceGridSelection(*this); };
              return hooks;
          }(),
          commands, *requests_),
      fonts_(std::make_unique<GridPainterFonts>()),
      paintCache_(std::make_unique<GridPaintCache>()),
      lookups_(std::make_unique<GridLookups>(controller_, GridLookups::Services{})),
      folderPreviews_(std::make_unique<GridFolderPreviews>(
          controller_.store().sink(),
          [this](const platform::URL& folder) { controller_.store().invalidate(folder); })) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background before a paint, so the painter has to cover the whole
    // widget; a pixel it leaves out keeps stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    controller_.setDelegate(coordinator_.get());
    // The closure keeps the cache's prepared object itself and does not capture the widget.
    controller_.store().setPreparer(
        [prepared = paintCache_->prepared()](const GridTextureRef& picture) {
            prepared->prepare(picture);
        });
    if (GridTextureRef folder = folderPlaceholderPicture())
        controller_.setFolderPlaceholder(std::move(folder));
    accessibility_ = std::make_unique<GridAccessibility>(
        controller_, [this](const MGGridItem& item) { coordinator_->openItem(item, {}); });
    installGridAccessibleFactory();
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // syncScrollBar sets the bar's value, which emits this signal too. Without the guard the
        // rounded value would come back as a scroll: an offset of 100.4 sets the bar to 100, and
        // the grid would then jump to 100.
        if (applyingDepth_ > 0) return;
        scrollByUser(value);
    });

    auto& defaults = platform::UserDefaults::standard();
    // Applied after the scroll bar is made, because layout reports from the controller lead to
    // syncScrollBar, which uses the bar without a null test.
    applyCellSize(gridCellSize(defaults));
    observers_.push_back(defaults.observe(
        CacheDefaults::thumbnailSize.key(),
        [this, &defaults](const std::optional<platform::Value>&) {
            // Reads the size through gridCellSize again instead of using the value passed in, so
            // startup and later changes go through the same conversion.
            applyCellSize(gridCellSize(defaults));
        },
        platform::DispatchQueue::main()));
    // The current value is skipped because there are no cells to select yet; setItems calls
    // followHostSelection once a list is in place.
    observers_.push_back(selection_.selectedImageURL.subscribe(
        [this](const std::optional<platform::URL>&) { followHostSelection(); },
        {.skipCurrent = true, .deliverOnMain = true}));
    observers_.push_back(selection_.selectedFolderURL.subscribe(
        [this](const std::optional<platform::URL>&) { followHostSelection(); },
        {.skipCurrent = true, .deliverOnMain = true}));

    installPresetPreview();

    auto& center = platform::NotificationCenter::defaultCenter();
    const auto onMain = platform::DispatchQueue::main();
    observers_.push_back(center.observe<CacheInvalidated>(
        [this](const CacheInvalidated& e) { thumbnailSourceChanged(e.imageURL, false); }, onMain));
    observers_.push_back(center.observe<ImageRotationChanged>(
        [this](const ImageRotationChanged& e) { thumbnailSourceChanged(e.imageURL, false); },
        onMain));
    // Unlike the two notices above, a reset also makes the next setItems rebuild the list even if
    // its identity is unchanged.
    observers_.push_back(center.observe<XMPMetadataReset>(
        [this](const XMPMetadataReset& e) { thumbnailSourceChanged(e.imageURL, true); }, onMain));
    // A request only notes the turns in the store. The cell's picture is invalidated by
    // ImageRotationChanged, handled above.
    observers_.push_back(center.observe<ImageRotationRequested>(
        [this](const ImageRotationRequested& e) {
            controller_.store().noteRotation(e.imageURL, e.quarterTurns);
        },
        onMain));
    observers_.push_back(center.observe<XMPRatingChanged>(
        [this](const XMPRatingChanged& e) { ratingChanged(e); }, onMain));
    observers_.push_back(center.observe<XMPLabelChanged>(
        [this](const XMPLabelChanged& e) { labelChanged(e); }, onMain));
    observers_.push_back(center.observe<SharedFoldersChanged>(
        [this](const SharedFoldersChanged&) { lookups_->sharedFoldersChanged(); }, onMain));
    observers_.push_back(platform::qt::observeOnMain<SelectAllImages>(
        this, [this](const SelectAllImages&) { controller_.selectAllImages(); }, center));
    observers_.push_back(platform::qt::observeOnMain<RestoreGridFocus>(
        this,
        [this](const RestoreGridFocus&) {
            // A queued block cannot be taken back, so it holds a weak pointer to alive_ and does
            // nothing once the destructor has reset it. Testing lock() without keeping the result
            // is enough because the block and the destructor both run on the main thread. The
            // other deferred blocks in this class follow the same pattern.
            std::weak_ptr<int> weak = alive_;
            platform::DispatchQueue::main().asyncAfter(restoreFocusDelay, [this, weak] {
                if (weak.lock()) setFocus(Qt::OtherFocusReason);
            });
        },
        center));
}

void SkiaGridView::installPresetPreview() {
    GridPresetPreview::Services services;
    services.shows = [this](const platform::URL& url) {
        // Shown means that the widget has a window and the photo is in the current list; the cell
        // may be scrolled out of view.
        return window() && controller_.indexOf("image-" + url.path()) >= 0;
    };
    services.lastRequested = [this](const platform::URL& url) {
        return requests_->lastRequested(url);
    };
    // Converts points to device pixels: cells of 200 points on a display with ratio 2 ask for 400
    // pixels.
    services.cellPixels = [this] { return controller_.thumbnailSize() * devicePixelRatioF(); };
    // Off the main thread: the level valid for the photo's develop settings
    // as its sidecar holds them now.
    services.cached = [](const platform::URL& url, int px) {
        return MultiResolutionCache::shared().cachedImage(url, levelCovering(px));
    };
    // Holds its own copy of the store's sink and, like cached above, does not touch the widget.
    services.setThumbnail = [sink = controller_.store().sink()](const platform::URL& url, int px,
                                                                BitmapImage image) {
        sink(GridThumbnailRequests::pictureDelivery(url, px, std::move(image), true, true));
    };
    services.invalidate = [this](const platform::URL& url) { controller_.store().invalidate(url); };
    presetPreview_ = std::make_shared<GridPresetPreview>(std::move(services));
    // The surface's services capture this widget, so the destructor has to unregister it again.
    cameraraw::PresetHoverPreviewCenter::shared().setGridSurface(presetPreview_);
}

// Cuts off the callers before the members they use are destroyed: first the preset previews, then
// the observers, then the queued blocks through alive_, and last the controller's pointer to the
// coordinator. Resetting alive_ works because the blocks hold weak pointers; a block that kept a
// shared copy would defeat the test.
SkiaGridView::~SkiaGridView() {
    cameraraw::PresetHoverPreviewCenter::shared().unregister(presetPreview_.get());
    observers_.clear();
    alive_.reset();
    controller_.setDelegate(nullptr);
}

const BrowserItem* SkiaGridView::browserItem(const std::string& itemID) const {
    return lookups_->listedItem(itemID);
}

void SkiaGridView::setItems(std::vector<BrowserItem> items, std::uint64_t identity,
                            std::vector<GridSection> sections) {
    sections_ = std::move(sections);
    // The window may pass the same list again and again. With an unchanged identity the cells stay
    // and only reread XMP records are taken over, so the identity has to change whenever items are
    // added, removed or reordered. The first call rebuilds whatever its identity, because
    // hasItems_ is still false.
    if (hasItems_ && identity == identity_ && !itemsNeedRefresh_) {
        applyRereadRecords(items);
        return;
    }
    const double started = platform::Clock::shared().uptime();
    hasItems_ = true;
    itemsNeedRefresh_ = false;
    identity_ = identity;
    lookups_->dropPublishedScroll();
    browserItems_ = std::move(items);
    // beginListing touches only the lookups' own tables, and nothing else
    // reads them until makeGridItems returns.
    std::vector<MGGridItem> gridItems =
        makeGridItems(browserItems_, [&] { lookups_->beginListing(browserItems_); });
    // Both vectors are walked by one index, which relies on makeGridItems giving one cell per
    // entry in the same order. A suite document gets its details from the catalog entry, so the
    // lookups do not decorate it.
    for (std::size_t i = 0; i < browserItems_.size(); ++i) {
        const auto document =
            browserItems_[i].asImage() ? suiteDocument(gridItems[i].url) : std::nullopt;
        if (document)
            applySuiteCatalogEntry(*document, gridItems[i]);
        else
            lookups_->decorate(gridItems[i], browserItems_[i]);
    }
    // Swapping the list can change the selection, offset and visible range. Those reports are held
    // back here, and only an offset that really moved is published afterwards.
    ++applyingDepth_;
    controller_.setItems(std::move(gridItems), sections_);
    --applyingDepth_;
    // A list that moved the offset (a shorter one pulls it up) tells the window.
    publishMovedOffset();
    if (auto line =
            gridRebuildLogLine(browserItems_.size(), platform::Clock::shared().uptime() - started))
        BufferedLogger::log(std::move(*line));
    // A folder selected now is all this list selects.
    const bool folderSelected = applyFolderToSelect();
    // When a folder was just selected, the selection manager hears of it a turn later and still
    // holds the old selection. Following the host now would put that old selection back over the
    // folder.
    if (!folderSelected) followHostSelection();
    if (!folderSelected) selectFirstItemIfNone();
}

std::optional<SuiteCatalogEntry> SkiaGridView::suiteDocument(const platform::URL& url) const {
    return host_.suiteEntry(url);
}

// False for folders, for files the catalog does not know and for documents that come with a
// thumbnail. The requests use it to show a file-type picture instead.
bool SkiaGridView::isSuiteDocumentWithoutThumbnail(const MGGridItem& item) const {
    if (item.isFolder) return false;
    const auto document = suiteDocument(item.url);
    return document && !document->thumbnailURL;
}

// The same identity holds the same items in the same order. A record not
// read yet (none) leaves what the cell shows, unless the photo's sidecar is
// gone since.
void SkiaGridView::applyRereadRecords(const std::vector<BrowserItem>& items) {
    if (items.size() != browserItems_.size()) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ImageFile* fresh = items[i].asImage();
        const ImageFile* shown = browserItems_[i].asImage();
        if (!fresh || !shown) continue;
        const bool changed = fresh->xmpBox ? fresh->xmpBox != shown->xmpBox
                                           : shown->hasXMPSidecar && !fresh->hasXMPSidecar;
        // A suite document keeps what its catalog entry supplied, so its XMP record is not
        // applied. Testing the change first spares unchanged photos the catalog lookup.
        if (!changed || suiteDocument(fresh->url)) continue;
        controller_.applyListedXMP(makeGridItem(items[i]));
        // The lookups read the shown list in place, by position.
        browserItems_[i] = items[i];
    }
}

// After a list that left nothing selected, on the next turn of the main queue.
void SkiaGridView::selectFirstItemIfNone() {
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        // The folder is tested when the block runs, not when it is queued: one set in the meantime
        // must not lose its place to the first cell.
        if (weak.lock() && !folderToSelect_) controller_.selectFirstIfNone();
    });
}

void SkiaGridView::folderPreviewChanged(const platform::URL& folder) {
    folderPreviews_->previewChanged(folder);
}

void SkiaGridView::setLookupServices(GridLookups::Services services) {
    // Other code reaches the lookups through this member at each call and so finds the new object.
    // What the old one held is gone with it, which is why the listing has to be given again.
    lookups_ = std::make_unique<GridLookups>(controller_, std::move(services));
    lookups_->beginListing(browserItems_);  // the shown list stays reachable
}

void SkiaGridView::thumbnailSourceChanged(const platform::URL& imageURL, bool reset) {
    if (imageURL.isEmpty()) return;
    // The cell may be stored under the path as given or in its standardized form, so both are
    // invalidated.
    controller_.store().invalidate(imageURL);
    controller_.store().invalidate(imageURL.standardized());
    lookups_->forgetLazyXMP(imageURL.path());
    // The identity will not change because of a reset, so this flag is what gets the next setItems
    // past its early return.
    if (reset) itemsNeedRefresh_ = true;
}

void SkiaGridView::ratingChanged(const XMPRatingChanged& change) {
    // The cell takes the rating from the notice itself, without rereading the sidecar. The lazily
    // held XMP of that path is then dropped, as it dates from before the change.
    controller_.ratingWritten(change.rating, change.imageURL);
    lookups_->forgetLazyXMP(change.imageURL.path());
}

void SkiaGridView::labelChanged(const XMPLabelChanged& change) {
    // A removed label, or a text that gives no known label, is written as no color.
    const auto label = XMPColorLabel::fromLabelText(
        change.label ? std::optional<std::string_view>(*change.label) : std::nullopt);
    controller_.labelWritten(label ? std::optional(gridLabelColor(*label)) : std::nullopt,
                             change.imageURL);
    lookups_->forgetLazyXMP(change.imageURL.path());
}

void SkiaGridView::setFolderToSelect(std::optional<platform::URL> folder) {
    // The window hands the same folder at every refresh: it is selected once.
    if (folder && folder == selectedFolder_) return;
    // Forgetting the last folder lets it be chosen again after a gap: A is selected, a second A is
    // ignored, none clears both fields, and the next A is selected anew.
    selectedFolder_.reset();
    folderToSelect_ = std::move(folder);
    applyFolderToSelect();
}

void SkiaGridView::setScrollOffset(double points) {
    // NaN or infinity would spread into the layout and the scroll bar's rounding.
    if (!std::isfinite(points)) return;
    // While the grid's own offset is on its way to the binding, an older
    // binding value must not pull the grid back.
    const std::optional<double> offset = lookups_->offsetFromBinding(points);
    if (!offset) return;
    ++applyingDepth_;
    controller_.setScrollOffset(*offset);  // held within the content
    syncScrollBar();
    --applyingDepth_;
    publishMovedOffset();
}

void SkiaGridView::publishMovedOffset() {
    // Half a point of tolerance ignores rounding. If the binding last held 5000 and the content
    // ends at 3200, then 3200 is published; 3200.3 against 3200 stays quiet.
    if (std::abs(controller_.scrollOffset() - lookups_->lastBindingScroll()) > 0.5)
        publishScrollOffset(controller_.scrollOffset());
}

double SkiaGridView::scrollOffset() const {
    return controller_.scrollOffset();
}

void SkiaGridView::setAutoScrollSuppressed(bool suppressed) {
    autoScrollSuppressed_ = suppressed;
    controller_.setDisableAutoScroll(suppressed);
}

void SkiaGridView::applyCellSize(double points) {
    // A running zoom ends on its own size, which it then stores.
    if (!controller_.isZoomAnimating()) controller_.setThumbnailSize(points);
    setGridBackingScale(devicePixelRatioF());
}

void SkiaGridView::followHostSelection() {
    if (folderToSelect_) return;  // the folder waiting for its cell comes first
    std::optional<std::string> target;
    // The selected image wins if it has a cell here. Otherwise the selected folder is tried, so an
    // image from elsewhere does not hide the folder selection.
    if (const auto image = selection_.selectedImageURL.get();
        image && controller_.hasItemID("image-" + image->path()))
        target = "image-" + image->path();
    else if (const auto folder = selection_.selectedFolderURL.get())
        target = "folder-" + folder->path();
    if (!target) {
        // Neither an image listed here nor a folder is selected, so the grid's selection is
        // cleared, under the guard to keep the clearing from being reported.
        if (!controller_.selectedItemID()) return;
        ++applyingDepth_;
        controller_.setSelectedItemID(std::nullopt);
        --applyingDepth_;
        return;
    }
    const std::int64_t index = controller_.indexOf(*target);
    // The grid's own selection coming back keeps its multi-selection.
    if (index < 0 || controller_.selectedItemID() == target) return;
    // Selecting a cell can scroll it into view. The guard keeps the coordinator from publishing
    // that move, so it is compared and emitted here by hand.
    const double before = controller_.scrollOffset();
    ++applyingDepth_;
    controller_.selectIndex(index, false);
    --applyingDepth_;
    if (controller_.scrollOffset() != before)
        Q_EMIT scrollOffsetChanged(controller_.scrollOffset());
    syncScrollBar();
}

// Returns true only if the folder was selected by this call. Without a cell for it, the folder
// stays in folderToSelect_ and the next rebuilt list tries again.
bool SkiaGridView::applyFolderToSelect() {
    if (!folderToSelect_) return false;
    const std::string cell = "folder-" + folderToSelect_->path();
    if (controller_.indexOf(cell) < 0) return false;
    const platform::URL folder = *folderToSelect_;
    // Moving the folder from waiting to selected is what makes setFolderToSelect ignore it when it
    // is passed again.
    selectedFolder_ = std::exchange(folderToSelect_, std::nullopt);
    // The grid shows it at once; the selection manager hears of it on the next turn.
    controller_.setSelectedItemID(cell);
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak, folder] {
        if (weak.lock()) selection_.selectFolder(folder);
    });
    return true;
}

// Offsets of one event-loop turn reach the binding once, the last one.
void SkiaGridView::publishScrollOffset(double points) {
    lookups_->publishScrollOffset(points, [view = QPointer<SkiaGridView>(this)](double offset) {
        if (view) Q_EMIT view->scrollOffsetChanged(offset);
    });
}

void SkiaGridView::scrollByUser(double offset) {
    if (!std::isfinite(offset)) return;
    controller_.setScrollOffset(offset);
    // Sends the offset the controller settled on, not the one asked for, since a scroll past the
    // end is held within the content.
    Q_EMIT scrollOffsetChanged(controller_.scrollOffset());
    syncScrollBar();
}

void SkiaGridView::setOverlayScrollbar(QWidget* bar,
                                       std::function<void(double, double, double)> show) {
    overlayBar_ = bar;
    showOverlay_ = std::move(show);
    if (overlayBar_) {
        // setParent() hides a widget, hence the show() below. It also makes the view the bar's
        // owner, so the bar is deleted with the view.
        overlayBar_->setParent(this);
        overlayBar_->setGeometry(width() - scrollBarWidth, 0, scrollBarWidth, height());
        overlayBar_->show();
    }
    syncScrollBar();
}

// Brings the scroll bar, or the overlay, in line with the layout. The guard spans the whole method
// because setRange() can also emit valueChanged when it has to pull the value in.
void SkiaGridView::syncScrollBar() {
    const GridLayout& layout = controller_.layout();
    ++applyingDepth_;
    // The range is set before the value, since the bar clamps a value to the range it has.
    // Rounding up keeps the last fraction reachable: a maximum of 100.3 gives 101, and the
    // controller holds the excess back.
    scrollBar_->setRange(0, static_cast<int>(std::ceil(layout.maxScroll())));
    scrollBar_->setPageStep(std::max(1, static_cast<int>(layout.viewHeight)));
    // One arrow step moves a quarter of a row, 50 points at a pitch of 200, but never less than 1.
    scrollBar_->setSingleStep(std::max(1, static_cast<int>(layout.pitch() / 4)));
    scrollBar_->setValue(static_cast<int>(std::lround(layout.scroll)));
    // The built-in bar stays hidden when an overlay stands in for it or the content fits the view.
    scrollBar_->setVisible(!overlayBar_ && layout.maxScroll() > 0);
    if (showOverlay_) showOverlay_(layout.contentHeight, layout.viewHeight, layout.scroll);
    --applyingDepth_;
}

GridDrawList SkiaGridView::currentFrame() {
    // A hidden widget has had no resize event yet.
    controller_.setViewSize(std::max(width(), 1), height());
    return controller_.buildFrame(*fonts_);
}

// Gives the images in grid order, whatever order they were clicked in: rows 7, 2 and 5 come out as
// 2, 5, 7. An ID without a cell has a negative row and is skipped before the row is used as an
// index; folders are left out.
std::vector<platform::URL> SkiaGridView::selectedImageURLs() const {
    std::vector<std::int64_t> rows;
    for (const std::string& id : controller_.selectedItemIDs())
        rows.push_back(controller_.indexOf(id));
    std::sort(rows.begin(), rows.end());
    std::vector<platform::URL> images;
    for (std::int64_t row : rows)
        if (row >= 0 && !controller_.items()[row].isFolder)
            images.push_back(controller_.items()[row].url);
    return images;
}

void SkiaGridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGridDrawList(painter, controller_.buildFrame(*fonts_), *fonts_, paintCache_.get());
}

// Shown in a window for the first time: the grid takes the keyboard focus on
// the next turn of the main queue, so keys work without a click.
void SkiaGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QWidget* shownIn = window();
    // Hiding and showing the grid again in the same window does not take the focus; moving it to
    // another window does.
    if (shownIn == focusWindow_) return;
    focusWindow_ = shownIn;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        if (weak.lock() && isVisible()) setFocus(Qt::OtherFocusReason);
    });
}

// Takes the focus when the window comes to the front, unless the user is typing in a text field or
// the sidebar has the keys. The sidebar view is recognized by its class name as a string, so
// renaming that class would break the test without a compile error.
void SkiaGridView::windowActivated() {
    if (!isVisible()) return;
    const QWidget* focus = window()->focusWidget();
    const bool editing = qobject_cast<const QLineEdit*>(focus) ||
                         qobject_cast<const QTextEdit*>(focus) ||
                         qobject_cast<const QPlainTextEdit*>(focus);
    if (focus == this || editing || (focus && focus->inherits("quillmarsh::SidebarKeyView")))
        return;
    setFocus(Qt::ActiveWindowFocusReason);
}

void SkiaGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll bar lies over the grid's right edge; the grid takes the whole width.
    scrollBar_->setGeometry(width() - scrollBarWidth, 0, scrollBarWidth, height());
    if (overlayBar_)
        overlayBar_->setGeometry(width() - scrollBarWidth, 0, scrollBarWidth, height());
    controller_.setViewSize(std::max(width(), 1), height());
}

namespace {

// `text` keeps the typed characters the press refers to.
GridKeyPress gridKeyPress(const QKeyEvent& event, const std::string& text) {
    const Qt::KeyboardModifiers m = event.modifiers();
    const bool keypad = m.testFlag(Qt::KeypadModifier);
    // A top-row digit key is that digit whatever the layout or Shift types.
    GridKey code = keypad ? GridKey::other : topRowDigitKey(event.nativeScanCode());
    if (code == GridKey::other) code = gridKey(event.key(), keypad);
    // The fields are filled by position, and five bools follow one another: control, alt, meta,
    // keypad, shift. Swapping two of them would still compile.
    return GridKeyPress{text,
                        m.testFlag(Qt::ControlModifier),
                        m.testFlag(Qt::AltModifier),
                        m.testFlag(Qt::MetaModifier),
                        keypad,
                        m.testFlag(Qt::ShiftModifier),
                        code,
                        event.isAutoRepeat()};
}

}  // namespace

bool SkiaGridView::selectionCommandKey(const QKeyEvent& event) {
    const std::string text = event.text().toStdString();
    return controller_.commandKeyDown(gridKeyPress(event, text));
}

void SkiaGridView::keyPressEvent(QKeyEvent* event) {
    const std::string text = event->text().toStdString();
    // The base class ignores the event, which lets Qt offer an unused key to the parent widget.
    if (!controller_.keyDown(gridKeyPress(*event, text))) QWidget::keyPressEvent(event);
}

void SkiaGridView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const GridPoint p = pointOf(event->position());
    // A right press goes to the menu and never starts a click or drag. Buttons other than left and
    // right just give the grid the focus.
    if (event->button() == Qt::RightButton) {
        controller_.contextMenu(p);
        return;
    }
    if (event->button() == Qt::LeftButton)
        controller_.mouseDown(GridPointerEvent(p, 1, modifiersOf(event->modifiers())));
}

// Qt delivers the first press of a double click as an ordinary press, so the controller sees a
// click count of 1 and then this one with 2.
void SkiaGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        controller_.mouseDown(
            GridPointerEvent(pointOf(event->position()), 2, modifiersOf(event->modifiers())));
}

void SkiaGridView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a button arrive too, because the constructor turned mouse tracking on.
    if (event->buttons().testFlag(Qt::LeftButton))
        controller_.mouseDragged(pointOf(event->position()));
    else
        controller_.mouseMoved(pointOf(event->position()));
}

void SkiaGridView::mouseReleaseEvent(QMouseEvent*) {
    // Called for the release of any button, so the controller can get an up without a matching
    // down.
    controller_.mouseUp();
}

void SkiaGridView::leaveEvent(QEvent* event) {
    controller_.mouseExited();
    QWidget::leaveEvent(event);
}

void SkiaGridView::wheelEvent(QWheelEvent* event) {
    // A notch (120 eighths of a degree) scrolls the desktop's lines per
    // notch and zooms one step.
    const GridModifiers modifiers = modifiersOf(event->modifiers());
    const bool precise = !event->pixelDelta().isNull();
    const bool zooms = modifiers.alt || modifiers.control;
    // With 3 lines per notch, one notch of 120 gives 3 when scrolling and 1 when zooming, and a
    // half notch of 60 gives 1.5 or 0.5. Devices that report pixels pass them through unscaled,
    // and the precise flag tells the controller which unit it gets.
    const double dy =
        precise ? event->pixelDelta().y()
                : event->angleDelta().y() / 120.0 * (zooms ? 1 : QApplication::wheelScrollLines());
    controller_.wheel(dy, precise, modifiers, pointOf(event->position()));
    event->accept();
}

bool SkiaGridView::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) windowActivated();
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // Only the pinch is used up here. Other gestures, and the window activation above, still
        // go on to QWidget.
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            controller_.magnify(gesture->value(), pointOf(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

void SkiaGridView::startDrag(const GridDragPayload& payload) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const platform::URL& url : payload.urls)
        urls << QUrl::fromLocalFile(QString::fromStdString(url.path()));
    mime->setUrls(urls);
    mime->setData(QString::fromUtf8(dragSourceType.data(), dragSourceType.size()), "skiagrid");
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap picture = gridDragPixmap(payload.sampleURLs, payload.sampleFolders,
                                           static_cast<std::int64_t>(payload.urls.size()),
                                           controller_.thumbnailSize() * 0.96, devicePixelRatioF());
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        // The pixmap's size is in device pixels, the hot spot in logical ones. A picture of 400 by
        // 300 at ratio 2 is halved to 200 by 150 and divided by 2 to 100 by 75, its center on
        // screen.
        drag->setHotSpot(QPoint(picture.width(), picture.height()) / 2 /
                         picture.devicePixelRatio());
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(GridDragBegan{});
    // Returns when the drag is over, so the notice and dragEnded() below run after a drop and
    // after a cancelled drag alike. Offering only a copy means that a target is not given a move
    // of the originals.
    drag->exec(Qt::CopyAction);
    center.post(GridDragEnded{});
    controller_.dragEnded();
}

void SkiaGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (controller_.dragUpdated(fileURLs(event->mimeData()), fromGrid(event->mimeData()),
                                pointOf(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SkiaGridView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked anew at each move, because the answer can depend on the position under the pointer.
    if (controller_.dragUpdated(fileURLs(event->mimeData()), fromGrid(event->mimeData()),
                                pointOf(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SkiaGridView::dragLeaveEvent(QDragLeaveEvent*) {
    controller_.dragExited();
}

void SkiaGridView::dropEvent(QDropEvent* event) {
    // Accepted only if the controller took the drop; otherwise the drag source is told that
    // nothing was done.
    if (controller_.performDrop(fileURLs(event->mimeData()), fromGrid(event->mimeData()),
                                pointOf(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace quillmarsh

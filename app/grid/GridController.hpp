// The thumbnail grid without its widget: the items and sections, the layout,
// the selection and type-select, the keys, animated scrolling and zoom, the
// layout transition, the pointer (clicks, rating row, hover, drags and drops),
// per-item updates, the thumbnail store and the frame it builds as a draw list.
// What the user asks of items goes to its commands, the cells' pictures come
// from its picture source, and the rest of what the user did goes to its
// delegate; its widget forwards events and paints the frames. Main thread only; points, y down;
// times are Clock::shared() seconds, its animations run on main-queue timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/browser/GridGrouping.hpp"
#include "app/grid/GridCommands.hpp"
#include "app/grid/GridDrawList.hpp"
#include "app/grid/GridIDIndex.hpp"
#include "app/grid/GridLayout.hpp"
#include "app/grid/GridPictureSource.hpp"
#include "app/grid/MGGridItem.hpp"
#include "app/grid/ThumbnailStore.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

struct GridPointerEvent {
    GridPointerEvent(GridPoint at, int clicks = 1, GridModifiers held = {})
        : point(at), clickCount(clicks), modifiers(held) {}
    GridPoint point;
    int clickCount = 1;
    GridModifiers modifiers;
};

// What a drag out of the grid carries.
struct GridDragPayload {
    std::vector<platform::URL> urls;        // every dragged item, in grid order
    std::vector<platform::URL> sampleURLs;  // the pressed item first; at most three
    std::vector<bool> sampleFolders;
    GridPoint origin;
};

class GridController {
public:
    struct Hooks {
        std::function<void()> needsRender;
        std::function<void()> renderNow;       // draws at once; empty: needsRender
        std::function<double()> backingScale;  // empty: 1
        std::function<bool()> reduceMotion;    // empty: off
        // A drag out of the grid starts.
        std::function<void(const GridDragPayload&)> startDrag;
        // After every change of the selection or its focus, told or not to
        // the delegate: assistive technology hears of it.
        std::function<void()> selectionNoted;
    };

    // `commands` and `pictures` must outlive the grid.
    GridController(Hooks hooks, GridCommands& commands, GridPictureSource& pictures);
    ~GridController();
    GridController(const GridController&) = delete;
    GridController& operator=(const GridController&) = delete;

    void setDelegate(MGSkiaGridViewDelegate* delegate) { delegate_ = delegate; }
    MGSkiaGridViewDelegate* delegate() const { return delegate_; }

    // --- Items ---
    void setItems(std::vector<MGGridItem> items, const std::vector<GridSection>& sections = {});
    const std::vector<MGGridItem>& items() const { return items_; }
    bool hasItemID(const std::string& id) const { return indexOf(id) >= 0; }
    std::int64_t indexOf(const std::string& id) const;
    const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
    // Counts the item arrays set; the picture source's requests carry it.
    std::uint64_t listing() const { return listing_; }

    // --- Per-item updates ---
    void setSubCount(std::int64_t count, const std::string& itemID);
    void applyXMP(std::int64_t rating, std::uint64_t editsMask, bool hasXMP,
                  std::optional<GridColor> label, const std::string& itemID);
    // The cell's stars, label and edit marks as its record was read again
    // (a cell of the same identifier); stars or a label a key showed ahead
    // of their write stay until the write's notification.
    void applyListedXMP(const MGGridItem& fresh);
    // setRating, setLabelColor and applyPreviewOnlyByPath may be called from
    // any thread: off the main thread they go to the main queue.
    void setRating(std::int64_t rating, const platform::URL& url);
    // A written rating's notification: the image's cells get it unless a
    // rating key of this grid showed it at once since the last list.
    void ratingWritten(std::int64_t rating, const platform::URL& url);
    // Counts the setRating calls, also those that found every cell showing
    // the rating (each one looks at every item).
    std::uint64_t ratingUpdates() const { return ratingUpdates_; }
    // Counts the setLabelColor calls, as ratingUpdates does.
    void setLabelColor(std::optional<GridColor> label, const platform::URL& url);
    std::uint64_t labelUpdates() const { return labelUpdates_; }
    // A label shown on the image's cells before it is written.
    void showLabelAhead(std::optional<GridColor> label, const platform::URL& url);
    // A written label's notification: the image's cells get it unless
    // showLabelAhead showed it since the last list.
    void labelWritten(std::optional<GridColor> label, const platform::URL& url);
    void applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>& byPath);
    void setWebUploadBlinkPhase(bool phase);
    bool webUploadBlinkPhase() const { return webUploadBlinkPhase_; }

    // --- Geometry ---
    void setViewSize(double width, double height);
    void setThumbnailSize(double points);
    double thumbnailSize() const { return layout_.thumb; }
    void setScrollOffset(double points);
    double scrollOffset() const { return layout_.scroll; }
    const GridLayout& layout() const { return layout_; }
    GridRect cellRect(std::int64_t index) const { return layout_.cellRect(index); }
    GridRect cellRectForItemID(const std::string& id) const;
    std::int64_t indexAtPoint(GridPoint p) const { return layout_.indexAtPoint(p); }
    double backingScale() const;
    int desiredPixelSize() const;
    void setDisableAutoScroll(bool disable) { disableAutoScroll_ = disable; }
    bool disableAutoScroll() const { return disableAutoScroll_; }

    // What a visible range of item indices tells the cache's background
    // work: the cell count (last - first + 1), the anchor (first + count / 2)
    // and the first item of the range that is neither a folder nor `skipped`,
    // for the walk to re-centre on. None when last is below first.
    struct VisibleRangeReport {
        int count = 0;
        int anchor = 0;
        std::optional<platform::URL> walkFrom;
    };
    std::optional<VisibleRangeReport> visibleRangeReport(
        std::int64_t first, std::int64_t last,
        const std::function<bool(const MGGridItem&)>& skipped) const;

    // --- Selection ---
    void setSelectedItemID(const std::optional<std::string>& id);
    const std::optional<std::string>& selectedItemID() const { return selectedID_; }
    const MGGridItem* selectedItem() const;
    std::vector<std::string> selectedItemIDs() const;
    bool isSelected(const std::string& id) const;
    void selectIndex(std::int64_t index, bool notify);
    // Without a focus, the first item is selected and the delegate told.
    void selectFirstIfNone();
    void toggleMultiSelectIndex(std::int64_t index);
    void extendMultiSelectToIndex(std::int64_t index);
    void selectAllImages();
    void moveSelectionBy(std::int64_t columns, std::int64_t rows);
    void ensureSelectionVisible();

    // --- Type-select ---
    bool isTypeSelectActive() const;
    void resetTypeSelect();
    std::int64_t typeSelectIndexForPrefix(const std::string& prefix, std::int64_t start) const;
    bool typeSelectAppend(const std::string& chars);
    bool typeSelectHandle(const GridKeyPress& key, bool allowNewSearch);
    const std::string& typeSelectPrefix() const { return typeSelectPrefix_; }

    // --- Keys: true when the grid or its delegate used the key ---
    bool keyDown(const GridKeyPress& key);
    // A key of the selection's commands alone (rating, colour label, turn,
    // Trash, rename), as the grid's own keys run them: the full-screen
    // viewer's keys it does not take itself.
    bool commandKeyDown(const GridKeyPress& key);

    // --- Scrolling ---
    double pageScrollStep() const;
    void animateScrollTo(double y);
    void cancelScrollAnimation();
    double scrollShowingSelectionNear(double y) const;
    void scrollPages(std::int64_t pages, bool moveSelection);
    void scrollToDocumentStart(bool moveSelection);
    void scrollToDocumentEnd(bool moveSelection);

    // --- Zoom and wheel ---
    void zoomToSize(double size, GridPoint anchor);
    void animateZoomToSize(double size);
    double zoomTargetSize() const;
    bool isZoomAnimating() const { return zoomActive_; }
    void cancelZoomAnimation();
    void finishZoomAnimationNow();
    GridRect zoomEndRect(std::int64_t index) const;
    void magnify(double magnification, GridPoint at);
    void wheel(double dy, bool precise, GridModifiers modifiers, GridPoint at);

    // --- Layout transition ---
    bool isLayoutAnimating() const { return layoutAnimActive_; }
    void cancelLayoutAnimation();

    // --- Pointer ---
    void mouseDown(const GridPointerEvent& event);
    void mouseDragged(GridPoint point);
    void mouseUp();
    void mouseMoved(GridPoint point);
    void mouseExited();
    void dragEnded();
    // Right click: makes the item under the point the only selection and asks
    // the delegate for its menu.
    bool contextMenu(GridPoint point);
    const std::optional<std::string>& ratingHoverID() const { return ratingHoverID_; }
    std::int64_t aliasOriginIndexAtPoint(GridPoint point) const;
    // Drops: `files` the dragged file URLs; `fromGrid` the drag started here.
    bool dragUpdated(const std::vector<platform::URL>& files, bool fromGrid, GridPoint point);
    void dragExited();
    bool performDrop(const std::vector<platform::URL>& files, bool fromGrid, GridPoint point);
    std::int64_t xmpDropIndex() const { return xmpDropIndex_; }

    // --- Pictures and frames ---
    ThumbnailStore& store() { return *store_; }
    void noteInteraction() { store_->noteInteraction(); }
    void setFolderPlaceholder(GridTextureRef picture);
    // The frame at this moment; reports the visible range when it changed.
    GridDrawList buildFrame(const GridFontMetrics& fonts);
    // Every image cell in view has a picture, or a definite answer that it has none.
    bool visibleCellsHavePictures();

    // Eased progress of the running animations, 0 … 1.
    double zoomEased() const { return zoomEased_; }
    double layoutEased() const { return layoutAnimEased_; }

private:
    struct LabelMemo {
        double maxWidth = -1;
        double fontSize = -1;
        std::int64_t subCount = -2;
        std::string text;
        double textWidth = 0;
    };
    class Timers;
    // The steps of buildFrame, in their order (GridFrameBuilder.cpp).
    struct FramePass;
    struct FrameCell;
    void beginFramePass(FramePass& pass) const;
    void drawLattice(FramePass& pass) const;
    static void drawLatticeOf(FramePass& pass, const MGSectionLayout& layout, double size,
                              double scroll, double alpha);
    void drawSectionHeaders(FramePass& pass) const;
    std::pair<std::int64_t, std::int64_t> cellsToDraw(const FramePass& pass);
    std::optional<FrameCell> placeCell(const FramePass& pass, std::int64_t index,
                                       double& opacity) const;
    void drawCellPicture(FramePass& pass, const FrameCell& cell);
    void drawCellBadges(FramePass& pass, const FrameCell& cell);
    void drawNameStrip(FramePass& pass, const FrameCell& cell);
    void drawMarks(FramePass& pass, const FrameCell& cell) const;
    void drawStars(FramePass& pass, const FrameCell& cell) const;
    void drawLabelAndFrames(FramePass& pass, const FrameCell& cell) const;
    void drawExitingItems(FramePass& pass);

    void setNeedsRender() const;
    void renderNow() const;
    void noteSelectionChanged() const;
    // Off the main thread: `update` runs on the main queue while the grid lives; true then.
    bool dispatchedToMain(std::function<void(GridController&)> update);
    void notifyMultiSelection();
    void relayout();
    void tickScroll();
    void tickZoom();
    void tickLayout();
    void beginLayoutTransition(const std::vector<MGGridItem>& oldItems,
                               const std::vector<GridRect>& oldRects);
    bool handleRatingClick(GridPoint p);
    void applyRating(std::int64_t rating, std::int64_t index);
    // A rating key's stars show before the sidecars are written.
    void showRatingAtOnce(const GridKeyPress& key);
    bool showsAliasBadge(const MGGridItem& item, const GridRect& cell) const;
    double stripHeightForHitTests() const;
    static std::optional<platform::URL> sidecarIn(const std::vector<platform::URL>& files);
    void setXMPDropIndex(std::int64_t index);
    void setHoverTimer(bool running);

    Hooks hooks_;
    GridCommands& commands_;
    GridPictureSource& pictures_;
    MGSkiaGridViewDelegate* delegate_ = nullptr;
    std::unique_ptr<ThumbnailStore> store_;
    std::unique_ptr<Timers> timers_;

    std::vector<MGGridItem> items_;
    std::uint64_t listing_ = 0;
    std::uint64_t ratingUpdates_ = 0;
    // By path: the stars a rating key showed before their write, until
    // the write's notification or the next list.
    std::unordered_map<std::string, std::int64_t> ratingsShownAhead_;
    std::uint64_t labelUpdates_ = 0;
    // By path: the labels shown before their write, likewise.
    std::unordered_map<std::string, std::optional<GridColor>> labelsShownAhead_;
    GridIDIndex indexByID_;      // positions in items_; a repeated id finds its last
    GridIDIndex previousIndex_;  // of the items setItems replaces, while it runs
    std::vector<std::string> sectionTitles_;
    GridLayout layout_;
    std::vector<LabelMemo> labelMemo_;  // one for each item, by index
    GridTextureRef folderPlaceholder_;
    bool webUploadBlinkPhase_ = false;
    bool disableAutoScroll_ = false;
    int suppressAutoScroll_ = 0;
    std::int64_t reportedFirst_ = -1;
    std::int64_t reportedLast_ = -1;

    std::optional<std::string> selectedID_;
    std::vector<std::string> multiIDs_;  // insertion order
    std::unordered_set<std::string> multiSet_;
    std::string typeSelectPrefix_;
    double typeSelectStamp_ = 0;

    double scrollFrom_ = 0, scrollTo_ = 0, scrollStart_ = 0;
    bool scrollAnimating_ = false;

    bool zoomActive_ = false;
    double zoomEased_ = 0, zoomFrom_ = 0, zoomTarget_ = 0, zoomFromScroll_ = 0, zoomToScroll_ = 0;
    double zoomStart_ = 0;
    std::int64_t zoomToCols_ = 1;
    MGSectionLayout zoomToLayout_;
    GridPoint zoomAnchor_;
    std::vector<GridRect> zoomStartRects_;

    bool layoutAnimActive_ = false;
    double layoutAnimEased_ = 0, layoutAnimStart_ = 0;
    std::unordered_map<std::string, GridRect> layoutAnimOldRects_;
    std::vector<MGGridItem> layoutAnimExiting_;

    GridPoint mouseDownPoint_;
    std::optional<MGGridItem> mouseDownItem_;  // a copy: a new list may come in meanwhile
    bool dragging_ = false;
    std::optional<std::string> pendingCollapseID_;
    std::optional<std::string> ratingHoverID_;
    std::optional<std::string> ratingHoverPendingID_;
    std::int64_t xmpDropIndex_ = -1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // updates queued from other threads
};

}  // namespace quillmarsh

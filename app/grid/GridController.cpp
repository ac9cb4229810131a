/*
 * Keeps the grid's items, selection, scroll and zoom, and turns input and timer ticks into changes
 * of layout_ followed by a render request through the hooks; nothing is drawn here. The selection
 * is held by item identifier and looked up in indexByID_, because an index means something only
 * for the current items_. Scrolling, zooming and the item transition are timed animations over the
 * one layout_, so starting one often has to cancel or finish another first. The delegate hears of
 * changes the grid makes itself. State belongs to the main thread; several updates by URL move
 * themselves there.
 */
#include "app/grid/GridController.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

// In seconds. A tick only decides how often progress is sampled: the tick methods work it out from
// the clock, so a late tick jumps ahead and the animation still ends on time.
constexpr double tick60 = 1.0 / 60;
constexpr double tick120 = 1.0 / 120;
constexpr double scrollDuration = 0.15;
constexpr double zoomDuration = 0.3;
constexpr double layoutDuration = 0.3;
constexpr double hoverDelay = 0.5;
// Past this many cells the replaced ones are freed off the main thread.
constexpr std::size_t freedInBackgroundAbove = 5000;

double now() {
    return platform::Clock::shared().uptime();
}

// Fast at first, then slowing: halfway through the time, 1 - 0.5 * 0.5 * 0.5 = 0.875 of the way is
// done. From 1 on it gives exactly 1, so a late last tick cannot overshoot.
double easeOut(double t) {
    return t >= 1 ? 1 : 1 - (1 - t) * (1 - t) * (1 - t);
}

// 0 gives `a` and 1 gives `b`; position and size move together.
GridRect lerp(const GridRect& a, const GridRect& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
            a.height + (b.height - a.height) * t};
}

}  // namespace

// The animation timers and the hover delay, on the main queue. A cancelled
// timer cannot restart, so each start makes a new one; a stopped one is
// released on a later turn, since it may be the one whose handler is running.
class GridController::Timers {
public:
    using Slot = std::unique_ptr<platform::Timer>;

    // Repeating every `interval`, or once after `delay` when `interval` is 0.
    static void start(Slot& slot, std::function<void()> handler, double delay,
                      double interval = -1) {
        // Emptying the slot first means one slot never has two live timers.
        stop(slot);
        slot =
            std::make_unique<platform::Timer>(platform::DispatchQueue::main(), std::move(handler));
        // The default of -1 lets the delay serve as the interval too: tick60 alone means a first
        // tick after 1/60 s and then one every 1/60 s. The hover passes 0 and fires once.
        slot->schedule(delay, interval < 0 ? delay : interval);
        slot->resume();
    }
    static void stop(Slot& slot) {
        if (!slot) return;
        slot->cancel();
        // The slot is empty from here on, so it can be refilled at once and a second stop does
        // nothing. The block does no work; holding the last reference until it runs is its whole
        // purpose.
        std::shared_ptr<platform::Timer> released(slot.release());
        platform::DispatchQueue::main().async([released] {});
    }

    Slot scroll;
    Slot zoom;
    Slot layout;
    Slot hover;
};

// One object without state serves every caller and lives until the program ends. Its handleKey
// answers false, so keys count as not handled.
GridCommands& GridCommands::none() {
    struct None final : GridCommands {
        bool handleKey(const GridKeyPress&) override { return false; }
        void setRating(int, std::vector<platform::URL>) override {}
        void setColorLabel(std::optional<XMPColorLabel>, std::vector<platform::URL>) override {}
    };
    static None none;
    return none;
}

// Requests are dropped and the sink is never called, so no picture arrives from this source.
GridPictureSource& GridPictureSource::none() {
    struct None final : GridPictureSource {
        void requestPicture(const MGGridItem&, int, const ThumbnailStore::Sink&) override {}
    };
    static None none;
    return none;
}

GridController::GridController(Hooks hooks, GridCommands& commands, GridPictureSource& pictures)
    : hooks_(std::move(hooks)), commands_(commands), pictures_(pictures) {
    // The lambdas read store_ and hooks_ when they are called, not when they are made; that is why
    // the first may name store_ while store_ is still being created.
    store_ = std::make_unique<ThumbnailStore>(
        [this](const MGGridItem& item, std::int64_t pixels) {
            pictures_.requestPicture(item, static_cast<int>(pixels), store_->sink());
        },
        [this] { setNeedsRender(); });
    timers_ = std::make_unique<Timers>();
    store_->setReduceMotion([this] { return hooks_.reduceMotion && hooks_.reduceMotion(); });
    store_->setDesiredPixelSize([this] { return desiredPixelSize(); });
    // Lays out directly instead of through the controller's relayout, so the delegate is not
    // involved during construction.
    layout_.relayout();
}

// Defined here because Timers is complete only in this file, and destroying a unique_ptr needs the
// complete type.
GridController::~GridController() = default;

// Every call with true restarts the full delay. The pending identifier is read when the timer
// fires, so a change made to it during the wait is the one that counts.
void GridController::setHoverTimer(bool running) {
    Timers::stop(timers_->hover);
    if (running)
        Timers::start(
            timers_->hover,
            [this] {
                ratingHoverID_ = ratingHoverPendingID_;
                setNeedsRender();
            },
            hoverDelay, 0);
}

void GridController::setNeedsRender() const {
    if (hooks_.needsRender) hooks_.needsRender();
}

// For changes that should be seen without waiting for the next frame; without that hook it falls
// back to an ordinary request.
void GridController::renderNow() const {
    if (hooks_.renderNow)
        hooks_.renderNow();
    else
        setNeedsRender();
}

void GridController::noteSelectionChanged() const {
    if (hooks_.selectionNoted) hooks_.selectionNoted();
}

// An unset hook means 1, while a hook that answers zero, a negative number or a non-finite one
// gives 2, so pixel sizes are never computed from such a value.
double GridController::backingScale() const {
    const double scale = hooks_.backingScale ? hooks_.backingScale() : 1.0;
    return std::isfinite(scale) && scale > 0 ? scale : 2.0;
}

int GridController::desiredPixelSize() const {
    return ThumbnailStore::desiredPixelSize(layout_.thumb, backingScale());
}

// Different identifiers can share a hash, so each candidate is confirmed by comparing the strings.
// A repeated identifier leads to its last item, as setItems builds the index with keepLast. Gives
// -1 when not found.
std::int64_t GridController::indexOf(const std::string& id) const {
    const auto found = indexByID_.find(GridIDIndex::hash(id), [&](std::size_t i) {
        return i < items_.size() && items_[i].itemID == id;
    });
    return found ? static_cast<std::int64_t>(*found) : -1;
}

// --- Items ---

void GridController::setItems(std::vector<MGGridItem> items,
                              const std::vector<GridSection>& sections) {
    ++listing_;
    // Values shown ahead of their writing belonged to the old list; the new items are taken as
    // they come.
    ratingsShownAhead_.clear();
    labelsShownAhead_.clear();
    reportedFirst_ = reportedLast_ = -1;
    cancelScrollAnimation();
    // A running zoom ends at its target at once. The delegate is told here because the last tick,
    // which would have told it, no longer comes.
    if (zoomActive_) {
        cancelZoomAnimation();
        layout_.thumb = zoomTarget_;
        layout_.scroll = zoomToScroll_;
        if (delegate_) {
            delegate_->thumbnailSizeChanged(layout_.thumb);
            delegate_->scrollOffsetChanged(layout_.scroll);
        }
    }
    // By position in the old items; keyed by identifier only when a
    // transition starts.
    std::vector<GridRect> oldRects;
    // Has to happen before items_ is replaced, before the relayout, and before
    // cancelLayoutAnimation clears the rectangles of a running transition.
    oldRects.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        GridRect rect = layout_.cellRect(static_cast<std::int64_t>(i));
        // During a transition the starting point is where the cell is at the moment: moving from x
        // 0 to 100 at an eased 0.875, it starts the next transition from 87.5 and does not jump.
        if (layoutAnimActive_) {
            if (auto it = layoutAnimOldRects_.find(items_[i].itemID);
                it != layoutAnimOldRects_.end())
                rect = lerp(it->second, rect, layoutAnimEased_);
        }
        oldRects.push_back(rect);
    }
    cancelLayoutAnimation();
    std::vector<MGGridItem> oldItems = std::move(items_);
    items_ = std::move(items);
    // The old index serves the transition below and is emptied before the
    // old items go.
    std::swap(previousIndex_, indexByID_);

    std::vector<std::int64_t> counts;
    std::vector<std::string> titles;
    for (const GridSection& section : sections) {
        // An empty section is left out of both lists together, so that a count and its title keep
        // the same position.
        if (section.count == 0) continue;
        counts.push_back(static_cast<std::int64_t>(section.count));
        titles.push_back(section.title);
    }
    // When no counts are accepted the titles go as well, so a title never stands without its
    // section.
    layout_.sectionCounts = acceptedSectionCounts(counts, static_cast<std::int64_t>(items_.size()));
    sectionTitles_ = layout_.sectionCounts.empty() ? std::vector<std::string>{} : std::move(titles);

    resetTypeSelect();
    labelMemo_.clear();
    // The callbacks read items_, so the new list must already be in place.
    indexByID_.rebuild(
        items_.size(), GridIDIndex::Duplicates::keepLast,
        [&](std::size_t i) { return GridIDIndex::hash(items_[i].itemID); },
        [&](std::size_t a, std::size_t b) { return items_[a].itemID == items_[b].itemID; });
    // Selected identifiers that the new list lacks are dropped, so this has to follow the rebuilt
    // index.
    if (selectedID_ && !hasItemID(*selectedID_)) selectedID_.reset();
    const std::size_t before = multiIDs_.size();
    std::erase_if(multiIDs_, [&](const std::string& id) { return !hasItemID(id); });
    if (multiIDs_.size() != before) {
        // multiIDs_ keeps the order of selecting and multiSet_ answers membership quickly; both
        // must always hold the same identifiers, so the set is rebuilt whenever the list shrinks
        // here.
        multiSet_ = {multiIDs_.begin(), multiIDs_.end()};
        notifyMultiSelection();
    }
    // The transition compares old rectangles with the new cells, so the new layout must exist
    // first. previousIndex_ is emptied only afterwards, since its positions refer to the old
    // items.
    relayout();
    beginLayoutTransition(oldItems, oldRects);
    previousIndex_.clear();
    if (oldItems.size() > freedInBackgroundAbove) {
        // The shared pointer keeps the block cheap to copy. It is moved in, so this thread holds
        // no reference of its own and the items are destroyed with the block.
        auto replaced = std::make_shared<std::vector<MGGridItem>>(std::move(oldItems));
        platform::DispatchQueue::global(platform::QoS::background)
            .async([replaced = std::move(replaced)] {});
    }
    store_->evictIfNeeded();
    setNeedsRender();
}

// `previousIndex_` indexes `oldItems`; `oldRects` holds their rectangles.
void GridController::beginLayoutTransition(const std::vector<MGGridItem>& oldItems,
                                           const std::vector<GridRect>& oldRects) {
    // With nothing before or nothing after, there is no movement to show, and the new list simply
    // appears.
    if (items_.empty() || oldItems.empty()) return;
    // A repeated identifier's rectangle is that of its last old item. In an
    // old list without repeats the item at `place` is the one to try first:
    // most rebuilds keep most items where they were.
    const auto oldRectOf = [&](const std::string& id, std::size_t place) -> const GridRect* {
        if (!previousIndex_.hasRepeats() && place < oldItems.size() && oldItems[place].itemID == id)
            return place < oldRects.size() ? &oldRects[place] : nullptr;
        const auto found = previousIndex_.find(GridIDIndex::hash(id), [&](std::size_t i) {
            return i < oldItems.size() && oldItems[i].itemID == id;
        });
        return found && *found < oldRects.size() ? &oldRects[*found] : nullptr;
    };
    std::size_t matched = 0, inPlace = 0;
    bool moved = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const GridRect* old = oldRectOf(items_[i].itemID, i);
        if (!old) continue;
        ++matched;
        if (i < oldRects.size() && old == &oldRects[i]) ++inPlace;  // the same identifier
        const GridRect now = layout_.cellRect(static_cast<std::int64_t>(i));
        // Half a point of tolerance keeps rounding from starting an animation. Only the position
        // is compared, so a cell that merely changed its size does not count as moved.
        if (std::abs(now.x - old->x) > 0.5 || std::abs(now.y - old->y) > 0.5) moved = true;
    }
    // The two lists share no item, as when another folder is opened; no transition is made.
    if (matched == 0) return;
    // Every old item in its place: none leaves.
    if (inPlace == oldItems.size() && !moved && matched >= items_.size()) return;
    std::vector<MGGridItem> exiting;
    // Items that are gone are kept for the transition only if their old rectangle touched the
    // view; the others left unseen.
    for (std::size_t i = 0; i < oldItems.size(); ++i) {
        const MGGridItem& old = oldItems[i];
        if ((i < items_.size() && items_[i].itemID == old.itemID) || hasItemID(old.itemID))
            continue;
        const GridRect* rect = oldRectOf(old.itemID, i);
        if (rect && rect->bottom() > 0 && rect->y < layout_.viewHeight) exiting.push_back(old);
    }
    // Nothing leaves, nothing moved, and `matched` covering all the new items means none is new:
    // there is nothing to animate.
    if (exiting.empty() && !moved && matched >= items_.size()) return;
    std::unordered_map<std::string, GridRect> byID;
    byID.reserve(oldItems.size());
    // Later entries overwrite earlier ones, so a repeated identifier ends with the rectangle of
    // its last item, the same one oldRectOf gives.
    for (std::size_t i = 0; i < oldItems.size() && i < oldRects.size(); ++i)
        byID.insert_or_assign(oldItems[i].itemID, oldRects[i]);
    layoutAnimOldRects_ = std::move(byID);
    layoutAnimExiting_ = std::move(exiting);
    layoutAnimEased_ = 0;
    layoutAnimStart_ = now();
    layoutAnimActive_ = true;
    Timers::start(
        timers_->layout, [this] { tickLayout(); }, tick120);
}

void GridController::tickLayout() {
    // Guards against a tick that still arrives after the transition was cancelled.
    if (!layoutAnimActive_) return;
    const double t = (now() - layoutAnimStart_) / layoutDuration;
    layoutAnimEased_ = easeOut(t);
    setNeedsRender();
    if (t >= 1) {
        cancelLayoutAnimation();
        // Asked for again because the cancel has just dropped the old rectangles and the leaving
        // items.
        setNeedsRender();
    }
}

void GridController::cancelLayoutAnimation() {
    Timers::stop(timers_->layout);
    layoutAnimActive_ = false;
    layoutAnimOldRects_.clear();
    layoutAnimExiting_.clear();
}

// True when nothing in view is still waiting for a picture; an empty visible range counts as true.
bool GridController::visibleCellsHavePictures() {
    const auto [first, last] = layout_.visibleRange();
    const int desired = desiredPixelSize();
    for (std::int64_t i = first; i <= last; ++i) {
        const MGGridItem& item = items_[i];
        if (item.isFolder) continue;
        const GridRect r = layout_.cellRect(i);
        // The range may include cells that lie wholly outside the view, so each rectangle is
        // checked too.
        if (r.bottom() < 0 || r.y > layout_.viewHeight) continue;
        if (store_->imageFor(item, desired, false).image) continue;
        // A failed picture counts as settled; otherwise one unreadable file would keep the answer
        // false.
        if (const MGThumb* entry = store_->entry(ThumbnailStore::key(item.url, desired));
            entry && entry->failed)
            continue;
        return false;
    }
    return true;
}

// --- Per-item updates ---

void GridController::setSubCount(std::int64_t count, const std::string& itemID) {
    const std::int64_t i = indexOf(itemID);
    if (i < 0 || items_[i].subCount == count) return;
    items_[i].subCount = count;
    setNeedsRender();
}

// Returns without a redraw when nothing differs, so repeated reports of the same values cost
// little.
void GridController::applyXMP(std::int64_t rating, std::uint64_t editsMask, bool hasXMP,
                              std::optional<GridColor> label, const std::string& itemID) {
    const std::int64_t i = indexOf(itemID);
    if (i < 0) return;
    MGGridItem& item = items_[i];
    if (item.rating == rating && item.editsMask == editsMask && item.hasXMP == hasXMP &&
        item.labelColor == label)
        return;
    item.rating = rating;
    item.editsMask = editsMask;
    // Derived from the mask here, so that the flag and the mask cannot disagree.
    item.hasEdits = editsMask != 0;
    item.hasXMP = hasXMP;
    item.labelColor = label;
    setNeedsRender();
}

void GridController::applyListedXMP(const MGGridItem& fresh) {
    const std::int64_t i = indexOf(fresh.itemID);
    if (i < 0) return;
    const MGGridItem& shown = items_[i];
    const std::string path = shown.url.path();
    // A rating or label still shown ahead is newer than what the listing read, so the shown value
    // stays. The edits mask and hasXMP are taken from the listing in any case.
    applyXMP(ratingsShownAhead_.contains(path) ? shown.rating : fresh.rating, fresh.editsMask,
             fresh.hasXMP, labelsShownAhead_.contains(path) ? shown.labelColor : fresh.labelColor,
             fresh.itemID);
}

// Returns true when the update was queued, and the caller must then return at once; on the main
// thread it returns false and the caller goes on itself.
bool GridController::dispatchedToMain(std::function<void(GridController&)> update) {
    if (platform::DispatchQueue::isMainThread()) return false;
    platform::DispatchQueue::main().async(
        [this, weak = std::weak_ptr<int>(alive_), update = std::move(update)] {
            // The controller may be gone by the time the block runs. The weak reference to alive_
            // tells, and it must be asked before `this` is used.
            if (weak.lock()) update(*this);
        });
    return true;
}

// Reaches every image with this path, also when the list holds it more than once, whereas applyXMP
// changes a single item found by its identifier.
void GridController::setRating(std::int64_t rating, const platform::URL& url) {
    if (dispatchedToMain([rating, url](GridController& grid) { grid.setRating(rating, url); }))
        return;
    // Stands after the hop to the main thread, so a call from elsewhere counts once. It counts
    // calls, including those that change nothing.
    ++ratingUpdates_;
    bool changed = false;
    for (MGGridItem& item : items_) {
        if (item.isFolder || item.url.path() != url.path() || item.rating == rating) continue;
        item.rating = rating;
        changed = true;
    }
    if (changed) setNeedsRender();
}

void GridController::ratingWritten(std::int64_t rating, const platform::URL& url) {
    // An entry is used up by the first report. If 4 was shown ahead and 4 was written, there is
    // nothing left to do; if 3 was written, the entry goes and 3 is shown.
    if (const auto shown = ratingsShownAhead_.find(url.path()); shown != ratingsShownAhead_.end()) {
        const bool echo = shown->second == rating;
        ratingsShownAhead_.erase(shown);
        if (echo) return;
    }
    setRating(rating, url);
}

// Works like setRating, except that no label is a value too: an unlabelled image asked to have
// none is left alone.
void GridController::setLabelColor(std::optional<GridColor> label, const platform::URL& url) {
    if (dispatchedToMain([label, url](GridController& grid) { grid.setLabelColor(label, url); }))
        return;
    ++labelUpdates_;
    bool changed = false;
    for (MGGridItem& item : items_) {
        if (item.isFolder || item.url.path() != url.path() || item.labelColor == label) continue;
        item.labelColor = label;
        changed = true;
    }
    if (changed) setNeedsRender();
}

void GridController::showLabelAhead(std::optional<GridColor> label, const platform::URL& url) {
    setLabelColor(label, url);
    // No label is recorded as well, so taking a label off is also remembered until labelWritten
    // reports on that path. Meanwhile applyListedXMP keeps the shown colour.
    labelsShownAhead_[url.path()] = label;
}

void GridController::labelWritten(std::optional<GridColor> label, const platform::URL& url) {
    if (const auto shown = labelsShownAhead_.find(url.path()); shown != labelsShownAhead_.end()) {
        const bool echo = shown->second == label;
        labelsShownAhead_.erase(shown);
        if (echo) return;
    }
    setLabelColor(label, url);
}

void GridController::applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>& byPath) {
    // The emptiness test comes first so that an empty map is not copied and sent to the main
    // thread for nothing.
    if (byPath.empty() ||
        dispatchedToMain([byPath](GridController& grid) { grid.applyPreviewOnlyByPath(byPath); }))
        return;
    bool changed = false;
    for (MGGridItem& item : items_) {
        if (item.isFolder) continue;
        const auto it = byPath.find(item.url.path());
        // Images the map does not name keep their flags; absence does not mean false.
        if (it == byPath.end()) continue;
        if (item.isPreviewOnly != it->second || item.isPreviewSource != it->second) {
            // Both flags are set from the same value, and either one being different is enough to
            // redraw.
            item.isPreviewOnly = item.isPreviewSource = it->second;
            changed = true;
        }
    }
    if (changed) setNeedsRender();
}

void GridController::setWebUploadBlinkPhase(bool phase) {
    if (phase == webUploadBlinkPhase_) return;
    webUploadBlinkPhase_ = phase;
    setNeedsRender();
}

void GridController::setFolderPlaceholder(GridTextureRef picture) {
    folderPlaceholder_ = std::move(picture);
    setNeedsRender();
}

// --- Geometry ---

void GridController::relayout() {
    layout_.itemCount = static_cast<std::int64_t>(items_.size());
    layout_.relayout();
    if (delegate_)
        delegate_->layoutChanged(layout_.contentHeight, layout_.viewHeight, layout_.columns());
}

void GridController::setViewSize(double width, double height) {
    if (width == layout_.viewWidth && height == layout_.viewHeight) return;
    // Negative sizes become 0, and methods such as scrollPages do nothing at a height of 0.
    layout_.viewWidth = std::max(width, 0.0);
    layout_.viewHeight = std::max(height, 0.0);
    relayout();
    setNeedsRender();
}

void GridController::setThumbnailSize(double points) {
    store_->noteInteraction();
    // NaN must be turned away before the clamp: its comparisons are all false, so it would pass
    // through into the layout.
    if (!std::isfinite(points)) return;
    points = std::clamp(points, minimumThumbnailSize, maximumThumbnailSize);
    if (std::abs(points - layout_.thumb) < 0.01) return;
    layout_.thumb = points;
    relayout();
    setNeedsRender();
}

// For a position given from outside: unlike in wheel or animateScrollTo, the delegate is not told.
void GridController::setScrollOffset(double points) {
    if (!std::isfinite(points)) return;
    layout_.scroll = points;
    layout_.clampScroll();
    setNeedsRender();
}

std::optional<GridController::VisibleRangeReport> GridController::visibleRangeReport(
    std::int64_t first, std::int64_t last,
    const std::function<bool(const MGGridItem&)>& skipped) const {
    if (last < first) return std::nullopt;
    VisibleRangeReport report;
    // First 10 and last 19 give a count of 10 and an anchor of 10 + 5 = 15. Both use the range as
    // given; only the search below is limited to existing items.
    report.count = static_cast<int>(last - first + 1);
    report.anchor = static_cast<int>(first + report.count / 2);
    const auto size = static_cast<std::int64_t>(items_.size());
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= std::min(last, size - 1); ++i) {
        const MGGridItem& item = items_[i];
        if (item.isFolder || (skipped && skipped(item))) continue;
        // The first image that is neither a folder nor skipped; it stays unset when the range has
        // none.
        report.walkFrom = item.url;
        break;
    }
    return report;
}

// An unknown identifier gives an empty rectangle. Otherwise the rectangle is relative to the top
// of the view, not of the content.
GridRect GridController::cellRectForItemID(const std::string& id) const {
    const std::int64_t i = indexOf(id);
    return i < 0 ? GridRect{} : layout_.cellRect(i);
}

// --- Selection ---

void GridController::setSelectedItemID(const std::optional<std::string>& id) {
    // An identifier that is not in the list is treated as no selection. The multiple selection
    // stays as it is, and the delegate's selectionChanged is not called.
    std::optional<std::string> wanted = id && hasItemID(*id) ? id : std::nullopt;
    if (wanted == selectedID_) return;
    selectedID_ = std::move(wanted);
    ensureSelectionVisible();
    setNeedsRender();
    noteSelectionChanged();
}

const MGGridItem* GridController::selectedItem() const {
    if (!selectedID_) return nullptr;
    const std::int64_t i = indexOf(*selectedID_);
    return i < 0 ? nullptr : &items_[i];
}

// The multiple selection wins when there is one; the single selected item is only the fallback.
std::vector<std::string> GridController::selectedItemIDs() const {
    if (!multiIDs_.empty()) return multiIDs_;
    if (selectedID_) return {*selectedID_};
    return {};
}

bool GridController::isSelected(const std::string& id) const {
    return (selectedID_ && *selectedID_ == id) || multiSet_.contains(id);
}

void GridController::notifyMultiSelection() {
    if (delegate_ && (delegate_->implements() & MGSkiaGridViewDelegate::multiSelectionChangedCall))
        delegate_->multiSelectionChanged(selectedItemIDs());
    noteSelectionChanged();
}

void GridController::selectIndex(std::int64_t index, bool notify) {
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return;
    // A plain selection dissolves a multiple one. This part is reported even when `notify` is
    // false, which governs only selectionChanged.
    if (!multiIDs_.empty()) {
        multiIDs_.clear();
        multiSet_.clear();
        notifyMultiSelection();
        setNeedsRender();
    }
    const MGGridItem& item = items_[index];
    // Comes after the step above, so choosing the item that is already selected still reduces a
    // multiple selection to that one.
    if (selectedID_ == item.itemID) return;
    selectedID_ = item.itemID;
    ensureSelectionVisible();
    renderNow();
    if (notify && delegate_) delegate_->selectionChanged(items_[index]);
    noteSelectionChanged();
}

void GridController::selectFirstIfNone() {
    if (!selectedID_ && !items_.empty()) selectIndex(0, true);
}

void GridController::toggleMultiSelectIndex(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return;
    // The first toggle takes the single selection along: with A selected, toggling B gives A and
    // B, not B alone.
    if (multiIDs_.empty() && selectedID_) {
        multiIDs_.push_back(*selectedID_);
        multiSet_.insert(*selectedID_);
    }
    const MGGridItem& item = items_[index];
    // The last remaining item is not toggled off; it goes to the other branch, where the failed
    // insert keeps it from being listed twice.
    if (multiSet_.contains(item.itemID) && multiIDs_.size() > 1) {
        std::erase(multiIDs_, item.itemID);
        multiSet_.erase(item.itemID);
    } else {
        if (multiSet_.insert(item.itemID).second) multiIDs_.push_back(item.itemID);
        selectedID_ = item.itemID;
        if (delegate_) delegate_->selectionChanged(item);
    }
    setNeedsRender();
    notifyMultiSelection();
}

// The selected item is the fixed end and does not move: from 5, extending to 2 selects 2 to 5, and
// extending next to 8 selects 5 to 8. Without a selection the range is the one item.
void GridController::extendMultiSelectToIndex(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return;
    std::int64_t anchor = selectedID_ ? indexOf(*selectedID_) : -1;
    if (anchor < 0) anchor = index;
    multiIDs_.clear();
    multiSet_.clear();
    for (std::int64_t i = std::min(anchor, index); i <= std::max(anchor, index); ++i) {
        if (multiSet_.insert(items_[i].itemID).second) multiIDs_.push_back(items_[i].itemID);
    }
    setNeedsRender();
    notifyMultiSelection();
}

void GridController::selectAllImages() {
    if (items_.empty()) return;
    std::vector<std::string> ids;
    std::unordered_set<std::string> set;
    std::int64_t first = -1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].isFolder) continue;
        // Remembers the first image for use below, which is reached only when at least one image
        // was found.
        if (first < 0) first = static_cast<std::int64_t>(i);
        if (set.insert(items_[i].itemID).second) ids.push_back(items_[i].itemID);
    }
    multiIDs_ = std::move(ids);
    multiSet_ = std::move(set);
    if (multiIDs_.empty()) return;
    // A selected image stays the selected item; only a folder or no selection is replaced by the
    // first image.
    if (!selectedID_ || !multiSet_.contains(*selectedID_)) {
        selectedID_ = items_[first].itemID;
        if (delegate_) delegate_->selectionChanged(items_[first]);
    }
    setNeedsRender();
    notifyMultiSelection();
}

// A row step takes precedence over a column step. With nothing selected, any move selects the
// first item.
void GridController::moveSelectionBy(std::int64_t dc, std::int64_t dr) {
    if (items_.empty()) return;
    const std::int64_t i = selectedID_ ? indexOf(*selectedID_) : -1;
    if (i < 0) return selectIndex(0, true);
    const MGSectionLayout& l = layout_.layout;
    if (l.cols < 1) return;
    std::int64_t next = 0;
    if (dr != 0) {
        // Rows are numbered through all sections. With 4 columns and sections of 6 and 5 items,
        // index 5 is in row 1, column 1; one row down is row 2, which starts at index 6, so the
        // next item is 7.
        const std::size_t s = l.sectionOfIndex(i);
        const std::int64_t local = i - l.start[s];
        const std::int64_t row = l.rowBase[s] + local / l.cols;
        const std::int64_t col = local % l.cols;
        std::int64_t target = row + dr;
        // A jump past either end stops at the first or last row, and does nothing if the selection
        // is already there. A page jump therefore never wraps around.
        if (target < 0) {
            if (row == 0) return;
            target = 0;
        }
        if (target >= l.totalRows) {
            target = l.totalRows - 1;
            if (target == row) return;
        }
        const std::int64_t n = l.itemsInRow(target);
        if (n < 1) return;
        // A shorter row takes its last item when the column does not exist there.
        next = l.firstIndexOfRow(target) + std::min(n - 1, col);
    } else {
        const auto count = static_cast<std::int64_t>(items_.size());
        // Sideways moves wrap around. The remainder is negative in C++ for a negative number,
        // hence the added count: from 0 by -1 among 10 items gives (-1 + 10) % 10 = 9.
        next = ((i + dc) % count + count) % count;
    }
    selectIndex(next, true);
}

void GridController::ensureSelectionVisible() {
    // The suppression is a counter, raised and lowered around a selection change by callers that
    // scroll on their own.
    if (disableAutoScroll_ || suppressAutoScroll_ > 0 || layout_.viewHeight <= 0) return;
    const std::int64_t i = selectedID_ ? indexOf(*selectedID_) : -1;
    if (i < 0) return;
    GridRect rect = layout_.cellRect(i);
    const MGSectionLayout& l = layout_.layout;
    if (l.header > 0) {
        const std::size_t s = l.sectionOfIndex(i);
        // An item in a section's first row takes the header above it along, so scrolling up to it
        // shows the section's title too.
        if (i - l.start[s] < l.cols) {
            rect.y -= l.header;
            rect.height += l.header;
        }
    }
    double offset = layout_.scroll;
    // The rectangle is relative to the view, so its overshoot is the distance to scroll. In a
    // 600-point view, a bottom at 650 adds 50 plus the spacing. The top is tested first, so it
    // wins when a cell sticks out at both ends.
    if (rect.y < 0)
        offset = layout_.scroll + rect.y - gridSpacing;
    else if (rect.bottom() > layout_.viewHeight)
        offset = layout_.scroll + (rect.bottom() - layout_.viewHeight) + gridSpacing;
    else
        return;
    layout_.scroll = offset;
    layout_.clampScroll();
    if (delegate_) delegate_->scrollOffsetChanged(layout_.scroll);
    setNeedsRender();
}

// --- Scrolling ---

double GridController::pageScrollStep() const {
    // One row stays in view for orientation, but a page is never less than half the view: at a
    // height of 600, a pitch of 200 gives 400 and a pitch of 500 gives 300.
    return std::max(layout_.viewHeight - layout_.pitch(), layout_.viewHeight / 2);
}

void GridController::cancelScrollAnimation() {
    Timers::stop(timers_->scroll);
    scrollAnimating_ = false;
}

void GridController::animateScrollTo(double y) {
    // Limited first, so that the distance below is measured to a place that can be reached.
    const double target = std::clamp(y, 0.0, layout_.maxScroll());
    cancelScrollAnimation();
    store_->noteInteraction();
    const bool reduceMotion = hooks_.reduceMotion && hooks_.reduceMotion();
    // Steps under half a point and reduced motion skip the animation and set the position at once.
    // A scroll already running was cancelled above, so the new one starts from where it stood.
    if (std::abs(target - layout_.scroll) >= 0.5 && !reduceMotion) {
        scrollFrom_ = layout_.scroll;
        scrollTo_ = target;
        scrollStart_ = now();
        scrollAnimating_ = true;
        Timers::start(
            timers_->scroll, [this] { tickScroll(); }, tick60);
        return;
    }
    if (std::abs(target - layout_.scroll) < 0.01) return;
    layout_.scroll = target;
    layout_.clampScroll();
    if (delegate_) delegate_->scrollOffsetChanged(layout_.scroll);
    setNeedsRender();
}

void GridController::tickScroll() {
    if (!scrollAnimating_) return;
    const double t = (now() - scrollStart_) / scrollDuration;
    layout_.scroll = scrollFrom_ + (scrollTo_ - scrollFrom_) * easeOut(t);
    // Limited on every tick, as the height of the content may change while the scroll runs.
    layout_.clampScroll();
    store_->noteInteraction();
    if (delegate_) delegate_->scrollOffsetChanged(layout_.scroll);
    setNeedsRender();
    if (t >= 1) cancelScrollAnimation();
}

// Takes a planned scroll position and returns it, moved just enough that the selected cell would
// be in view there. The live scroll is not changed.
double GridController::scrollShowingSelectionNear(double y) const {
    const std::int64_t i = selectedID_ ? indexOf(*selectedID_) : -1;
    if (i < 0 || layout_.viewHeight <= 0) return y;
    const GridRect rect = layout_.cellRect(i);
    // From view to content coordinates. With top 1000, height 200, a 600-point view and y 500, the
    // bottom would be at 700, so the result is 1200 - 600 plus the spacing.
    const double top = rect.y + layout_.scroll;
    if (top - y < gridSpacing) return top - gridSpacing;
    if (top + rect.height - y > layout_.viewHeight)
        return top + rect.height - layout_.viewHeight + gridSpacing;
    return y;
}

void GridController::scrollPages(std::int64_t pages, bool moveSelection) {
    if (pages == 0 || layout_.viewHeight <= 0) return;
    // Both the pitch and the scroll position change during a zoom, so it is completed before the
    // page is measured.
    finishZoomAnimationNow();
    const double step = pageScrollStep();
    const double target = layout_.scroll + step * static_cast<double>(pages);
    if (!moveSelection) return animateScrollTo(target);
    // Whole rows in a page, at least one: a step of 400 at a pitch of 200 moves the selection by 2
    // rows for each page.
    const auto rows = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::floor(step / std::max(layout_.pitch(), 1.0))), 1);
    // Without this, selecting would scroll at once and the animation would start from the wrong
    // place.
    ++suppressAutoScroll_;
    moveSelectionBy(0, pages * rows);
    --suppressAutoScroll_;
    animateScrollTo(scrollShowingSelectionNear(target));
}

void GridController::scrollToDocumentStart(bool moveSelection) {
    finishZoomAnimationNow();
    if (moveSelection && !items_.empty()) {
        // Held off for the same reason as in scrollPages: the animation below does the scrolling.
        ++suppressAutoScroll_;
        selectIndex(0, true);
        --suppressAutoScroll_;
    }
    animateScrollTo(0);
}

void GridController::scrollToDocumentEnd(bool moveSelection) {
    finishZoomAnimationNow();
    if (moveSelection && !items_.empty()) {
        ++suppressAutoScroll_;
        selectIndex(static_cast<std::int64_t>(items_.size()) - 1, true);
        --suppressAutoScroll_;
    }
    // Read after the zoom has been finished, so the end is that of the final layout.
    animateScrollTo(layout_.maxScroll());
}

// --- Zoom ---

void GridController::zoomToSize(double size, GridPoint anchor) {
    cancelScrollAnimation();
    if (!std::isfinite(size)) return;
    size = std::clamp(size, minimumThumbnailSize, maximumThumbnailSize);
    if (std::abs(size - layout_.thumb) < 0.01) return;
    // The old measures and the cell under the anchor have to be taken before the size changes and
    // relayout replaces them.
    const double oldPitch = layout_.pitch();
    const auto oldCols = static_cast<double>(layout_.columns());
    double fraction = 0;
    const std::int64_t idx =
        layout_.hasHeaders() ? layout_.anchorIndex(anchor.y + layout_.scroll, anchor.x, fraction)
                             : -1;
    const double oldScroll = layout_.scroll;
    layout_.thumb = size;
    relayout();
    // Keeps the content under the anchor in place. Without headers the row position is scaled by
    // the column counts: 500 points down at pitch 100 is row 5; going from 8 to 4 columns makes it
    // row 10, or 2000 points at pitch 200. With headers, the cell and the fraction within it are
    // used.
    const double offset = idx >= 0 ? GridLayout::scrollAnchoring(idx, fraction, anchor.y,
                                                                 layout_.layout, layout_.pitch())
                                   : ((anchor.y + oldScroll - gridSpacing) / oldPitch *
                                      (oldCols / static_cast<double>(layout_.columns()))) *
                                             layout_.pitch() +
                                         gridSpacing - anchor.y;
    layout_.scroll = offset;
    layout_.clampScroll();
    if (delegate_) {
        delegate_->thumbnailSizeChanged(layout_.thumb);
        delegate_->scrollOffsetChanged(layout_.scroll);
    }
    setNeedsRender();
}

// The size the grid is heading for. animateZoomToSize compares with it, so asking again for the
// same size during a zoom does not restart it.
double GridController::zoomTargetSize() const {
    return zoomActive_ ? zoomTarget_ : layout_.thumb;
}

// Works on a copy, so the live layout keeps its state while the zoom runs.
GridRect GridController::zoomEndRect(std::int64_t index) const {
    GridLayout target = layout_;
    target.thumb = zoomTarget_;
    target.layout = zoomToLayout_;
    target.scroll = zoomToScroll_;
    return target.cellRect(index);
}

void GridController::animateZoomToSize(double size) {
    cancelScrollAnimation();
    if (!std::isfinite(size)) return;
    size = std::clamp(size, minimumThumbnailSize, maximumThumbnailSize);
    // Without cells there is nothing to animate, so the size is simply set.
    if (items_.empty()) return setThumbnailSize(size);
    cancelLayoutAnimation();
    if (std::abs(size - zoomTargetSize()) < 0.01) return;
    const auto count = static_cast<std::int64_t>(items_.size());
    if (!zoomActive_) {
        zoomStartRects_.resize(items_.size());
        for (std::int64_t i = 0; i < count; ++i) zoomStartRects_[i] = layout_.cellRect(i);
        // The zoom holds the centre of the view in place, or the centre of the selected cell if
        // that can be seen.
        zoomAnchor_ = {layout_.viewWidth / 2, layout_.viewHeight / 2};
        if (const MGGridItem* focus = selectedItem()) {
            const GridRect cell = layout_.cellRect(indexOf(focus->itemID));
            if (!cell.isEmpty() && cell.bottom() > 0 && cell.y < layout_.viewHeight)
                zoomAnchor_ = cell.centre();
        }
    } else {
        // A zoom restarted midway begins from the rectangles reached so far. This must come before
        // the targets below are overwritten, because zoomEndRect still reads the previous ones.
        // The anchor of the first start is kept.
        for (std::int64_t i = 0; i < count; ++i)
            zoomStartRects_[i] = lerp(zoomStartRects_[i], zoomEndRect(i), zoomEased_);
    }
    const std::int64_t newCols = GridLayout::columnsFor(layout_.viewWidth, size);
    // The end layout is computed apart from layout_, which keeps its columns until the zoom
    // finishes.
    const MGSectionLayout target = MGSectionLayout::make(count, layout_.sectionCounts, newCols);
    const double newPitch = size + gridSpacing;
    double fraction = 0;
    const std::int64_t idx =
        layout_.hasHeaders()
            ? layout_.anchorIndex(zoomAnchor_.y + layout_.scroll, zoomAnchor_.x, fraction)
            : -1;
    const double offset =
        idx >= 0 ? GridLayout::scrollAnchoring(idx, fraction, zoomAnchor_.y, target, newPitch)
                 : ((zoomAnchor_.y + layout_.scroll - gridSpacing) / layout_.pitch()) *
                           (static_cast<double>(layout_.columns()) / static_cast<double>(newCols)) *
                           newPitch +
                       gridSpacing - zoomAnchor_.y;
    // Limited to what the end layout can scroll: content of 1000 in a 600-point view allows at
    // most 400, so 450 becomes 400. Content shorter than the view gives 0.
    zoomToScroll_ = std::min(std::max(target.contentHeight(newPitch) - layout_.viewHeight, 0.0),
                             std::max(offset, 0.0));
    zoomFrom_ = layout_.thumb;
    zoomTarget_ = size;
    zoomFromScroll_ = layout_.scroll;
    zoomToCols_ = newCols;
    zoomToLayout_ = target;
    zoomEased_ = 0;
    zoomStart_ = now();
    zoomActive_ = true;
    Timers::start(
        timers_->zoom, [this] { tickZoom(); }, tick60);
}

void GridController::tickZoom() {
    if (!zoomActive_) return;
    const double t = (now() - zoomStart_) / zoomDuration;
    zoomEased_ = easeOut(t);
    // Size and scroll move by the same eased share. There is no relayout and no word to the
    // delegate on the way; both happen once, in finishZoomAnimationNow.
    layout_.thumb = zoomFrom_ + (zoomTarget_ - zoomFrom_) * zoomEased_;
    layout_.scroll = zoomFromScroll_ + (zoomToScroll_ - zoomFromScroll_) * zoomEased_;
    setNeedsRender();
    if (t < 1) return;
    finishZoomAnimationNow();
}

// Leaves the size and scroll wherever the last tick put them. Callers either set the target
// themselves or go on from there.
void GridController::cancelZoomAnimation() {
    Timers::stop(timers_->zoom);
    zoomActive_ = false;
}

// Does nothing when no zoom runs, so callers need not ask first.
void GridController::finishZoomAnimationNow() {
    if (!zoomActive_) return;
    cancelZoomAnimation();
    layout_.thumb = zoomTarget_;
    // Comes before the scroll is set, since the limit applied to it depends on the height of the
    // new layout.
    relayout();
    layout_.scroll = zoomToScroll_;
    layout_.clampScroll();
    if (delegate_) {
        delegate_->thumbnailSizeChanged(layout_.thumb);
        delegate_->scrollOffsetChanged(layout_.scroll);
    }
    setNeedsRender();
}

void GridController::magnify(double magnification, GridPoint at) {
    store_->noteInteraction();
    cancelScrollAnimation();
    cancelZoomAnimation();
    // A magnification of 0.1 enlarges by 1.1. The floor of 0.05 keeps the factor positive for
    // values of -1 and below.
    zoomToSize(layout_.thumb * std::max(1 + magnification, 0.05), at);
}

void GridController::wheel(double dy, bool precise, GridModifiers modifiers, GridPoint at) {
    store_->noteInteraction();
    cancelScrollAnimation();
    if (!std::isfinite(dy)) return;
    if (modifiers.alt || modifiers.control) {
        cancelZoomAnimation();
        if (!precise) dy *= 4;
        // An exponential makes equal steps up and down cancel out: a precise 10 enlarges by about
        // 1.105 and -10 undoes it, unless a size limit was hit. An unprecise step of 1 counts as
        // 4, about 1.04.
        zoomToSize(layout_.thumb * std::exp(dy * 0.01), at);
        return;
    }
    if (!precise) dy *= 10;
    if (dy == 0) return;
    // A positive delta moves toward the start of the content. An unprecise step of 1 has become 10
    // points above.
    layout_.scroll -= dy;
    layout_.clampScroll();
    if (delegate_) delegate_->scrollOffsetChanged(layout_.scroll);
    setNeedsRender();
}

}  // namespace quillmarsh

// The grid's keys, type-select, pointer and drops.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/grid/GridController.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

constexpr double typeSelectWindow = 1.0;
constexpr double dragThreshold = 5;

double now() {
    return platform::Clock::shared().uptime();
}

// Characters a key may add to type-select: one to four, none a control
// character nor one of the private-use range U+F700 to U+F8FF that function
// and arrow keys may carry.
bool validTypeSelectText(std::string_view text) {
    if (text.empty()) return false;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        ++characters;
        if (byte < 0x20 || byte == 0x7F) return false;
        if ((byte & 0xF0) == 0xE0 && i + 2 < text.size()) {
            const unsigned point = (byte & 0x0Fu) << 12 |
                                   (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            if (point >= 0xF700 && point <= 0xF8FF) return false;
        }
    }
    return characters <= 4;
}

std::string firstCharacter(std::string_view text) {
    std::size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return std::string(text.substr(0, std::min(end, text.size())));
}

bool isSingleCharacter(std::string_view text) {
    return !text.empty() && firstCharacter(text).size() == text.size();
}

}  // namespace

// --- Type-select ---

bool GridController::isTypeSelectActive() const {
    return !typeSelectPrefix_.empty() && now() - typeSelectStamp_ < typeSelectWindow;
}

void GridController::resetTypeSelect() {
    typeSelectPrefix_.clear();
    typeSelectStamp_ = 0;
}

std::int64_t GridController::typeSelectIndexForPrefix(const std::string& prefix,
                                                      std::int64_t start) const {
    const auto n = static_cast<std::int64_t>(items_.size());
    if (n == 0 || prefix.empty()) return -1;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t i = ((start + k) % n + n) % n;
        const std::string& name = items_[i].name;
        if (!name.empty() && platform::Text::hasLoosePrefix(name, prefix)) return i;
    }
    return -1;
}

bool GridController::typeSelectAppend(const std::string& chars) {
    if (chars.empty() || items_.empty()) return false;
    std::string candidate = chars;
    std::int64_t start = 0;
    if (isTypeSelectActive()) {
        candidate = typeSelectPrefix_ + chars;
        if (isSingleCharacter(typeSelectPrefix_) && isSingleCharacter(chars) &&
            platform::Text::hasLoosePrefix(typeSelectPrefix_, chars) &&
            platform::Text::hasLoosePrefix(chars, typeSelectPrefix_)) {
            candidate = typeSelectPrefix_;
            start = selectedID_ ? indexOf(*selectedID_) + 1 : 0;
        }
    }
    const std::int64_t idx = typeSelectIndexForPrefix(candidate, start);
    if (idx < 0) {
        if (!typeSelectPrefix_.empty()) typeSelectStamp_ = now();
        return true;
    }
    selectIndex(idx, true);
    ensureSelectionVisible();
    typeSelectPrefix_ = candidate;
    typeSelectStamp_ = now();
    return true;
}

bool GridController::typeSelectHandle(const GridKeyPress& key, bool allowNewSearch) {
    const bool active = isTypeSelectActive();
    if (!active && !allowNewSearch) return false;
    if (key.hasCommandModifiers()) {
        if (active) resetTypeSelect();
        return false;
    }
    if (!validTypeSelectText(key.text)) {
        if (active) resetTypeSelect();
        return false;
    }
    if (active) return typeSelectAppend(std::string(key.text));
    if (!platform::Text::beginsWithLetter(key.text)) return false;
    if (!typeSelectPrefix_.empty()) resetTypeSelect();
    return typeSelectAppend(std::string(key.text));
}

// --- Keys ---

bool GridController::commandKeyDown(const GridKeyPress& key) {
    if (!commands_.handleKey(key)) return false;
    showRatingAtOnce(key);
    return true;
}

bool GridController::keyDown(const GridKeyPress& key) {
    store_->noteInteraction();
    if (typeSelectHandle(key, false)) return true;
    if (commandKeyDown(key)) return true;
    if (delegate_ && delegate_->handleKeyDown(key)) return true;
    if (!key.hasCommandModifiers()) {
        switch (key.key) {
            case GridKey::home:
                scrollToDocumentStart(key.shift);
                return true;
            case GridKey::end:
                scrollToDocumentEnd(key.shift);
                return true;
            case GridKey::pageUp:
                scrollPages(-1, key.shift);
                return true;
            case GridKey::pageDown:
                scrollPages(1, key.shift);
                return true;
            default:
                break;
        }
    }
    const MGGridItem* focus = selectedItem();
    switch (key.key) {
        case GridKey::returnKey:
        case GridKey::enter:
            if (focus && delegate_) delegate_->openItem(*focus, key.modifiers());
            return true;
        case GridKey::space:
            if (focus && delegate_) {
                if (!focus->isFolder &&
                    (delegate_->implements() & MGSkiaGridViewDelegate::didPressSpaceCall))
                    delegate_->didPressSpace(*focus);
                else
                    delegate_->openItem(*focus, key.modifiers());
            }
            return true;
        case GridKey::left:
            moveSelectionBy(-1, 0);
            return true;
        case GridKey::right:
            moveSelectionBy(1, 0);
            return true;
        case GridKey::down:
            moveSelectionBy(0, 1);
            return true;
        case GridKey::up:
            moveSelectionBy(0, -1);
            return true;
        default:
            return typeSelectHandle(key, true);
    }
}

// --- Pointer ---

double GridController::stripHeightForHitTests() const {
    return layout_.thumb >= MGGridLabelMetrics::labelMinCell
               ? MGGridLabelMetrics::forCellWidth(layout_.thumb).stripHeight
               : 0;
}

void GridController::mouseDown(const GridPointerEvent& event) {
    cancelScrollAnimation();
    store_->noteInteraction();
    resetTypeSelect();
    const GridPoint p = event.point;
    const bool command = event.modifiers.control || event.modifiers.meta;
    if (event.clickCount == 1 && !event.modifiers.shift && !command && handleRatingClick(p)) {
        mouseDownItem_.reset();
        dragging_ = false;
        return;
    }
    mouseDownPoint_ = p;
    dragging_ = false;
    const std::int64_t index = layout_.indexAtPoint(p);
    mouseDownItem_ = index >= 0 ? std::optional(items_[index]) : std::nullopt;
    if (event.clickCount == 1) {
        if (const std::int64_t origin = aliasOriginIndexAtPoint(p); origin >= 0) {
            mouseDownItem_.reset();
            selectIndex(origin, true);
            ensureSelectionVisible();
            return;
        }
    }
    if (index < 0) return;
    if (command && event.clickCount == 1) return toggleMultiSelectIndex(index);
    if (event.modifiers.shift && event.clickCount == 1) return extendMultiSelectToIndex(index);
    const MGGridItem& item = items_[index];
    if (event.clickCount == 1 && multiIDs_.size() > 1 && multiSet_.contains(item.itemID)) {
        pendingCollapseID_ = item.itemID;
        if (selectedID_ != item.itemID) {
            selectedID_ = item.itemID;
            renderNow();
            if (delegate_) delegate_->selectionChanged(item);
            noteSelectionChanged();
        }
        return;
    }
    selectIndex(index, true);
    if (event.clickCount == 2 && delegate_) {
        if (event.modifiers.alt)
            delegate_->altClickItem(items_[index]);
        else
            delegate_->openItem(items_[index], event.modifiers);
    }
}

void GridController::mouseDragged(GridPoint point) {
    store_->noteInteraction();
    if (dragging_ || !mouseDownItem_) return;
    if (std::hypot(point.x - mouseDownPoint_.x, point.y - mouseDownPoint_.y) < dragThreshold)
        return;
    dragging_ = true;
    pendingCollapseID_.reset();
    // The pressed item, even when a new list came in since the button went down.
    const MGGridItem pressed = *mouseDownItem_;
    GridDragPayload payload;
    payload.sampleURLs.push_back(pressed.url);
    payload.sampleFolders.push_back(pressed.isFolder);
    if (multiIDs_.size() > 1 && multiSet_.contains(pressed.itemID)) {
        for (const MGGridItem& item : items_) {
            if (!multiSet_.contains(item.itemID)) continue;
            payload.urls.push_back(item.url);
            if (item.itemID != pressed.itemID && payload.sampleURLs.size() < 3) {
                payload.sampleURLs.push_back(item.url);
                payload.sampleFolders.push_back(item.isFolder);
            }
        }
    } else {
        payload.urls.push_back(pressed.url);
    }
    const std::int64_t at = indexOf(pressed.itemID);
    payload.origin = at >= 0 ? layout_.cellRect(at).centre() : point;
    if (hooks_.startDrag) hooks_.startDrag(payload);
}

void GridController::mouseUp() {
    if (pendingCollapseID_ && !dragging_ && hasItemID(*pendingCollapseID_))
        selectIndex(indexOf(*pendingCollapseID_), true);
    pendingCollapseID_.reset();
    mouseDownItem_.reset();
    dragging_ = false;
}

void GridController::dragEnded() {
    dragging_ = false;
    mouseDownItem_.reset();
    pendingCollapseID_.reset();
}

bool GridController::contextMenu(GridPoint point) {
    const std::int64_t index = layout_.indexAtPoint(point);
    if (index < 0) return false;
    // The clicked item becomes the only selection, even inside a multiple one.
    selectIndex(index, true);
    if (delegate_) delegate_->menuForItem(items_[index], point);
    return true;
}

void GridController::mouseMoved(GridPoint point) {
    store_->noteInteraction();
    const std::int64_t index = layout_.indexAtPoint(point);
    const MGGridItem* item = index >= 0 ? &items_[index] : nullptr;
    const bool eligible = item && !item->isFolder && !item->isReadOnly;
    if (eligible && ratingHoverPendingID_ == item->itemID) return;
    if (eligible) {
        setHoverTimer(false);
        ratingHoverPendingID_ = item->itemID;
        if (ratingHoverID_ && *ratingHoverID_ != item->itemID) {
            ratingHoverID_.reset();
            setNeedsRender();
        }
        setHoverTimer(true);
        return;
    }
    if (ratingHoverPendingID_) mouseExited();
}

void GridController::mouseExited() {
    setHoverTimer(false);
    ratingHoverPendingID_.reset();
    if (ratingHoverID_) {
        ratingHoverID_.reset();
        setNeedsRender();
    }
}

bool GridController::handleRatingClick(GridPoint p) {
    const std::int64_t index = layout_.indexAtPoint(p);
    if (index < 0) return false;
    const MGGridItem& item = items_[index];
    if (item.isFolder || item.isReadOnly || ratingHoverID_ != item.itemID) return false;
    const std::optional<MGRatingRow> row =
        ratingRowFor(layout_.cellRect(index), stripHeightForHitTests());
    if (!row) return false;
    const double g = (row->pitch - 2 * row->radius) / 2;
    if (p.y < row->centerY - row->radius - 4 || p.y >= row->centerY + row->radius + 4) return false;
    for (int slot = 0; slot < 6; ++slot) {
        const double left = row->originX + slot * row->pitch - g;
        if (p.x < left || p.x >= left + row->pitch) continue;
        const std::int64_t rating = slot == 0 || slot == item.rating ? 0 : slot;
        applyRating(rating, index);
        return true;
    }
    return false;
}

void GridController::applyRating(std::int64_t rating, std::int64_t index) {
    MGGridItem& item = items_[index];
    if (item.isFolder || item.isReadOnly) return;
    if (item.rating != rating) {
        item.rating = rating;
        setNeedsRender();
    }
    commands_.setRating(static_cast<int>(rating), {item.url});
}

// Read-only cells (a sibling application's documents among them) keep their stars.
void GridController::showRatingAtOnce(const GridKeyPress& key) {
    const std::optional<char> digit = topRowDigit(key);
    if (key.hasCommandModifiers() || !digit) return;
    const auto row =
        std::ranges::find(gridRatingKeys, *digit, [](const auto& entry) { return entry.first; });
    if (row == gridRatingKeys.end()) return;
    for (const std::string& id : selectedItemIDs())
        if (const std::int64_t i = indexOf(id); i >= 0 && !items_[i].isReadOnly) {
            setRating(row->second, items_[i].url);
            ratingsShownAhead_[items_[i].url.path()] = row->second;
        }
}

namespace {

std::string resolvedPath(const platform::URL& url, bool& ok) {
    std::error_code error;
    const auto path = std::filesystem::canonical(url.path(), error);
    ok = !error;
    return ok ? path.string() : std::string();
}

}  // namespace

bool GridController::showsAliasBadge(const MGGridItem& item, const GridRect& cell) const {
    if (!item.aliasOriginURL || item.isFolder || cell.width < MGGridLabelMetrics::labelMinCell)
        return false;
    bool okItem = false, okOrigin = false;
    const std::string a = resolvedPath(item.url, okItem);
    const std::string b = resolvedPath(*item.aliasOriginURL, okOrigin);
    return !okItem || !okOrigin || a != b;
}

std::int64_t GridController::aliasOriginIndexAtPoint(GridPoint p) const {
    const std::int64_t index = layout_.indexAtPoint(p);
    if (index < 0) return -1;
    const MGGridItem& item = items_[index];
    const GridRect cell = layout_.cellRect(index);
    if (!showsAliasBadge(item, cell)) return -1;
    const double strip = MGGridLabelMetrics::forCellWidth(layout_.thumb).stripHeight;
    if (p.x < cell.x + 8 || p.x >= cell.x + 54 || p.y < cell.bottom() - strip - 44 ||
        p.y >= cell.bottom() - strip - 10)
        return -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].url == *item.aliasOriginURL) return static_cast<std::int64_t>(i);
    return -1;
}

// --- Drops ---

std::optional<platform::URL> GridController::sidecarIn(const std::vector<platform::URL>& files) {
    for (const platform::URL& url : files) {
        if (platform::FileFacts::isSidecar(url)) return url;
    }
    return std::nullopt;
}

void GridController::setXMPDropIndex(std::int64_t index) {
    if (index == xmpDropIndex_) return;
    xmpDropIndex_ = index;
    setNeedsRender();
}

bool GridController::dragUpdated(const std::vector<platform::URL>& files, bool fromGrid,
                                 GridPoint point) {
    const unsigned implemented = delegate_ ? delegate_->implements() : 0;
    if (sidecarIn(files) && (implemented & MGSkiaGridViewDelegate::dropXMPFileCall)) {
        const std::int64_t index = layout_.indexAtPoint(point);
        const bool onImage = index >= 0 && !items_[index].isFolder;
        setXMPDropIndex(onImage ? index : -1);
        return onImage;
    }
    setXMPDropIndex(-1);
    return !fromGrid && !files.empty() &&
           (implemented & MGSkiaGridViewDelegate::dropFinderURLsCall);
}

void GridController::dragExited() {
    setXMPDropIndex(-1);
}

bool GridController::performDrop(const std::vector<platform::URL>& files, bool fromGrid,
                                 GridPoint point) {
    const unsigned implemented = delegate_ ? delegate_->implements() : 0;
    const std::optional<platform::URL> sidecar = sidecarIn(files);
    const std::int64_t index = layout_.indexAtPoint(point);
    setXMPDropIndex(-1);
    if (sidecar) {
        if (index < 0 || items_[index].isFolder ||
            !(implemented & MGSkiaGridViewDelegate::dropXMPFileCall))
            return false;
        delegate_->dropXMPFile(*sidecar, items_[index]);
        return true;
    }
    if (fromGrid || files.empty() || !(implemented & MGSkiaGridViewDelegate::dropFinderURLsCall))
        return false;
    delegate_->dropFinderURLs(files);
    return true;
}

}  // namespace quillmarsh

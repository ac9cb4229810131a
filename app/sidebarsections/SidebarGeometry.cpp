#include "app/sidebarsections/SidebarGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

struct SplitBounds {
    double lower;
    double upper;
};

SplitBounds splitBounds(double height) {
    return {std::min(140.0 / height, 0.5), std::max(1.0 - 96.0 / height, 0.5)};
}

}  // namespace

double shownSplitFraction(double height, double fraction) {
    if (height <= 0) return std::min(std::max(fraction, 0.2), 0.8);
    const auto bounds = splitBounds(height);
    return std::min(std::max(fraction, bounds.lower), bounds.upper);
}

SidebarSplit::SidebarSplit(platform::UserDefaults& defaults, platform::DefaultsKey<double> key)
    : defaults_(defaults), key_(key) {}

double SidebarSplit::stored() const { return defaults_.value(key_); }

void SidebarSplit::begin(double height) { dragOrigin_ = shown(height); }

void SidebarSplit::drag(double height, double dy) {
    if (height <= 0) return;
    const auto bounds = splitBounds(height);
    defaults_.set(key_.key(),
                  platform::Value(std::min(std::max(dragOrigin_ + dy / height, bounds.lower),
                                           bounds.upper)));
}

void SidebarSplit::reset() { defaults_.set(key_.key(), platform::Value(resetFraction)); }

SplitHandleGesture::SplitHandleGesture(Handle handle, Cursor cursor)
    : handle_(std::move(handle)), cursor_(std::move(cursor)) {}

void SplitHandleGesture::press(double x, double y) {
    pressX_ = x;
    pressY_ = y;
    pressed_ = true;
}

void SplitHandleGesture::move(double x, double y) {
    if (!pressed_) return;
    const double dy = y - pressY_;
    if (!dragging_) {
        if (std::hypot(x - pressX_, dy) < minimumDistance) return;
        dragging_ = true;
        if (handle_.begin) handle_.begin();
        updateCursor();
    }
    if (handle_.drag) handle_.drag(dy);
}

void SplitHandleGesture::release() {
    pressed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    if (handle_.end) handle_.end();
    updateCursor();
}

void SplitHandleGesture::doubleClick() {
    if (handle_.reset) handle_.reset();
}

void SplitHandleGesture::disappeared() {
    pressed_ = false;
    dragging_ = false;
    updateCursor();
}

void SplitHandleGesture::updateCursor() {
    if (!handle_.isAvailable) return;
    if (dragging_ && !cursorPushed_) {
        if (cursor_.push) cursor_.push();
        cursorPushed_ = true;
    } else if (!dragging_ && cursorPushed_) {
        if (cursor_.pop) cursor_.pop();
        cursorPushed_ = false;
    }
}

ScrollbarThumb scrollbarThumb(double contentHeight, double viewHeight, double scrollOffset) {
    ScrollbarThumb thumb;
    thumb.height = contentHeight > 0
                       ? std::max(viewHeight * viewHeight / contentHeight,
                                  ScrollbarThumb::minimumHeight)
                       : viewHeight;
    const double scrollable = contentHeight - viewHeight;
    thumb.offset = scrollable > 0 ? scrollOffset / scrollable * (viewHeight - thumb.height) : 0;
    return thumb;
}

double scrollbarDragOffset(double pointerY, double measuredHeight, double contentHeight,
                           double viewHeight) {
    const double thumb = scrollbarThumb(contentHeight, viewHeight, 0).height;
    double fraction = (pointerY - thumb / 2) / (measuredHeight - thumb);
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return std::max(contentHeight - viewHeight, 0.0) * fraction;
}

}  // namespace quillmarsh

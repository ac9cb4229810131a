// The arithmetic of the sidebar's split between its two parts and of the
// grid's overlay scrollbar; the views only draw what these answer. Pure,
// except SidebarSplit, which stores the fraction in the user defaults.
#pragma once

#include <functional>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// The fraction of `height` the upper part gets for a stored or proposed
// `fraction`: the upper part keeps 140 pt and the lower 96 pt (both meet at
// one half when there is no room); 0.2 to 0.8 while the height is unknown.
double shownSplitFraction(double height, double fraction);

// The divider's position as the split's handles move it: stored on every drag
// movement, already clamped; a double click stores 0.6.
class SidebarSplit {
public:
    static constexpr double resetFraction = 0.6;

    SidebarSplit(platform::UserDefaults& defaults, platform::DefaultsKey<double> key);

    double stored() const;
    double shown(double height) const { return shownSplitFraction(height, stored()); }

    void begin(double height);
    // `dy`: points the pointer moved down since the drag began.
    void drag(double height, double dy);
    void reset();

private:
    platform::UserDefaults& defaults_;
    platform::DefaultsKey<double> key_;
    double dragOrigin_ = resetFraction;
};

// One handle's gesture: a press whose pointer moves 2 pt or more in any
// direction starts a drag (begin once, then drag with the vertical distance
// of every movement); the resize cursor is pushed once per drag and popped
// once at its end or when the view goes away.
class SplitHandleGesture {
public:
    static constexpr double minimumDistance = 2.0;

    struct Handle {
        std::function<void()> begin;
        std::function<void(double dy)> drag;
        std::function<void()> end;
        std::function<void()> reset;
        bool isAvailable = false;  // only a split's own handle
    };
    struct Cursor {
        std::function<void()> push;
        std::function<void()> pop;
    };

    SplitHandleGesture(Handle handle, Cursor cursor);

    void press(double x, double y);
    void move(double x, double y);
    void release();
    void doubleClick();
    void disappeared();
    bool isDragging() const { return dragging_; }

private:
    void updateCursor();

    Handle handle_;
    Cursor cursor_;
    double pressX_ = 0;
    double pressY_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    bool cursorPushed_ = false;
};

// The overlay scrollbar's thumb for a content and visible height and offset.
struct ScrollbarThumb {
    static constexpr double minimumHeight = 30.0;
    double height = 0;
    double offset = 0;
};
ScrollbarThumb scrollbarThumb(double contentHeight, double viewHeight, double scrollOffset);
// The offset a drag to `pointerY` asks for, in a bar `measuredHeight` tall:
// the thumb's centre follows the pointer; clamped, and 0 where the fraction is
// not a number.
double scrollbarDragOffset(double pointerY, double measuredHeight, double contentHeight,
                           double viewHeight);

}  // namespace quillmarsh

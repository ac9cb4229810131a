// Points, sizes and rectangles in doubles, shared by the views. The unit and
// the origin are the caller's (view points or pixels, y growing downwards
// with the origin at the top left). Plain values.
#pragma once

#include <algorithm>
#include <optional>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    double midX() const { return x + width / 2; }
    Point centre() const { return {x + width / 2, y + height / 2}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    Rect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    bool operator==(const Rect&) const = default;
};

// The overlap of two rectangles; none when they do not overlap with a
// positive width and height.
inline std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.left(), b.left());
    const double top = std::max(a.top(), b.top());
    const double right = std::min(a.right(), b.right());
    const double bottom = std::min(a.bottom(), b.bottom());
    if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

}  // namespace platform

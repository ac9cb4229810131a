// Points, sizes and rectangles of the viewers, in doubles; the unit and the
// origin are those of the caller (view points, or pixels of a level).
#pragma once

namespace quillmarsh {

struct ViewPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewSize {
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize&) const = default;
};

// A rectangle with its origin at the top left.
struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ViewRect&) const = default;
};

}  // namespace quillmarsh

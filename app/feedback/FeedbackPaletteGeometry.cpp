/*
 * Converts points and rectangles to and from their stored text, places the palette's panel and
 * decides what a press on the floating button means. Parsing goes through one recursive reader
 * whose depth selects a point or a rectangle, and a saved frame that fails to parse falls back to
 * a default corner position. Placement then picks a screen for the frame and clamps to it. The
 * button gesture expects changed() calls followed by one ended(), which clamps the offset that
 * dragging left unclamped.
 */
#include "app/feedback/FeedbackPaletteGeometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/Numbers.hpp"

namespace quillmarsh {

namespace {

// Reads "{a, b}" (a pair of numbers) or "{{a, b}, {c, d}}" (a pair of pairs)
// with spaces allowed around every part; each number finite, in the C form.
class BracedNumbers {
public:
    explicit BracedNumbers(std::string_view text) : text_(text) {}

    // Depth 1 reads two numbers, depth 2 two nested pairs. For "{{1, 2}, {3, 4}}" the numbers
    // arrive in the order 1, 2, 3, 4. On failure, numbers already read stay in the vector, so it
    // counts only after success.
    bool pair(int depth) {
        if (!take('{')) return false;
        if (!(depth > 1 ? pair(depth - 1) : number())) return false;
        if (!take(',')) return false;
        if (!(depth > 1 ? pair(depth - 1) : number())) return false;
        return take('}');
    }
    bool atEnd() {
        skipSpaces();
        return at_ == text_.size();
    }
    std::vector<double> numbers;

private:
    void skipSpaces() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool take(char c) {
        skipSpaces();
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool number() {
        skipSpaces();
        // The token runs to the next brace or comma, or to the end of the text when there is none,
        // which the std::min below handles. Spaces before the delimiter are cut off afterwards.
        const std::size_t end = text_.find_first_of("{},", at_);
        std::string_view token = text_.substr(at_, std::min(end, text_.size()) - at_);
        at_ += token.size();
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
            token.remove_suffix(1);
        const auto value = platform::parseDouble(token);
        if (!value || !std::isfinite(*value)) return false;
        numbers.push_back(*value);
        return true;
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view text_;
    std::size_t at_ = 0;
};

// Success guarantees exactly two numbers at depth 1 and four at depth 2, so the callers index
// without checking the size. Anything but spaces after the last brace is refused.
std::optional<std::vector<double>> numbersInBraces(std::string_view text, int depth) {
    BracedNumbers reader(text);
    if (!reader.pair(depth) || !reader.atEnd()) return std::nullopt;
    return std::move(reader.numbers);
}

double overlapArea(const platform::Rect& a, const platform::Rect& b) {
    const auto shared = platform::intersection(a, b);
    return shared ? shared->width * shared->height : 0;
}

// Left and top edges belong to the area, right and bottom do not, so a point on the border between
// two adjoining screens falls in just one.
bool areaHolds(const platform::Rect& area, platform::Point p) {
    return p.x >= area.left() && p.x < area.right() && p.y >= area.top() && p.y < area.bottom();
}

}  // namespace

// Doubled braces are literal braces in fmt, so the point 3, 4 is meant to print as "{3, 4}", which
// parsePointText reads back.
std::string pointText(platform::Point point) {
    return fmt::format("{{{}, {}}}", platform::formatShortest(point.x),
                       platform::formatShortest(point.y));
}

std::string rectText(const platform::Rect& rect) {
    return fmt::format("{{{}, {}}}", pointText({rect.x, rect.y}),
                       pointText({rect.width, rect.height}));
}

platform::Point parsePointText(std::string_view text) {
    auto numbers = numbersInBraces(text, 1);
    if (!numbers) return {};
    return {(*numbers)[0], (*numbers)[1]};
}

std::optional<platform::Rect> parseRectText(std::string_view text) {
    auto numbers = numbersInBraces(text, 2);
    if (!numbers) return std::nullopt;
    return platform::Rect{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

std::optional<platform::Rect> screenAreaFor(const platform::Rect& frame,
                                            const std::vector<platform::Rect>& areas) {
    if (areas.empty()) return std::nullopt;
    for (const auto& area : areas)
        if (areaHolds(area, frame.centre())) return area;
    const auto best = std::ranges::max_element(
        areas, {}, [&](const platform::Rect& area) { return overlapArea(area, frame); });
    // With no overlap at all the maximum is merely the first of equal zeros, hence the explicit
    // fallback. Equal overlaps also go to the earlier screen.
    return overlapArea(*best, frame) > 0 ? *best : areas.front();
}

platform::Rect placePalettePanel(std::optional<std::string_view> savedFrame, platform::Size size,
                                 std::optional<platform::Rect> reference,
                                 const std::vector<platform::Rect>& areas) {
    platform::Rect frame;
    std::optional<platform::Rect> saved;
    if (savedFrame) saved = parseRectText(*savedFrame);
    if (saved && saved->width > smallestSavedSide && saved->height > smallestSavedSide) {
        frame = *saved;
    } else {
        const platform::Rect ref = reference    ? *reference
                                   : !areas.empty() ? areas.front()
                                                    : platform::Rect{0, 0, 1200, 800};
        // A 300 × 400 panel in a 1200 × 800 reference at 0, 0 lands at x = 1200 − 300 − 14 = 886
        // and y = 800 − 14 − 400 = 386.
        frame = {ref.right() - size.width - paletteMargin,
                 ref.bottom() - paletteMargin - size.height, size.width, size.height};
    }
    if (auto area = screenAreaFor(frame, areas)) return keepWindowOnScreen(frame, *area);
    return frame;
}

platform::Point clampedButtonOffset(platform::Point offset, std::optional<platform::Size> container,
                                    bool movable) {
    if (!movable || !container) return {};
    // Offsets are zero or negative, leftwards and upwards from the resting place: a 400 × 300
    // container allows x from −328 and y from −228. The floor of zero keeps std::clamp's bounds in
    // order when the container is smaller than the footprint.
    const double left = -std::max(container->width - buttonFootprint, 0.0);
    const double up = -std::max(container->height - buttonFootprint, 0.0);
    return {std::clamp(offset.x, left, 0.0), std::clamp(offset.y, up, 0.0)};
}

namespace {
double largestComponent(platform::Point t) { return std::max(std::abs(t.x), std::abs(t.y)); }
}  // namespace

void FeedbackButtonGesture::changed(platform::Point translation) {
    pressed_ = true;
    if (!movable_) return;
    if (!dragOrigin_) {
        // The larger axis counts, not the distance: a move of 3, 3 is still no drag. Once begun, a
        // drag stays one even if the mouse returns to its start.
        if (largestComponent(translation) <= 3) return;
        dragOrigin_ = offset_;
    }
    // The translation is measured from the press, so it is added to the offset held when the drag
    // began; adding it to the current offset would count earlier movement twice.
    offset_ = {dragOrigin_->x + translation.x, dragOrigin_->y + translation.y};
}

FeedbackButtonGesture::Outcome FeedbackButtonGesture::ended(platform::Point translation,
                                                            std::optional<platform::Size> container) {
    pressed_ = false;
    // A button that cannot move never has a drag origin, so a release more than 4 away on either
    // axis does nothing.
    if (!dragOrigin_) return largestComponent(translation) <= 4 ? Outcome::click : Outcome::none;
    dragOrigin_.reset();
    // Without a known container the clamp returns the zero point, which puts the button back at
    // its resting place.
    offset_ = clampedButtonOffset(offset_, container, movable_);
    return Outcome::moved;
}

}  // namespace quillmarsh

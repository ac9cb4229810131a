#include "app/feedback/FeedbackPaletteGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <regex>

#include "platform/Numbers.hpp"

namespace quillmarsh {

namespace {

std::optional<std::vector<double>> numbersInBraces(std::string_view text, std::size_t count) {
    static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
    static const std::regex shape2(R"(^\s*\{\s*[^{},]+\s*,\s*[^{},]+\s*\}\s*$)");
    static const std::regex shape4(
        R"(^\s*\{\s*\{\s*[^{},]+\s*,\s*[^{},]+\s*\}\s*,\s*\{\s*[^{},]+\s*,\s*[^{},]+\s*\}\s*\}\s*$)");
    const std::string owned(text);
    if (!std::regex_match(owned, count == 2 ? shape2 : shape4)) return std::nullopt;
    std::vector<double> out;
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), number);
         it != std::sregex_iterator(); ++it) {
        auto value = platform::parseDouble(it->str());
        if (!value || !std::isfinite(*value)) return std::nullopt;
        out.push_back(*value);
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

double overlapArea(const platform::Rect& a, const platform::Rect& b) {
    const auto shared = platform::intersection(a, b);
    return shared ? shared->width * shared->height : 0;
}

bool areaHolds(const platform::Rect& area, platform::Point p) {
    return p.x >= area.left() && p.x < area.right() && p.y >= area.top() && p.y < area.bottom();
}

}  // namespace

std::string pointText(platform::Point point) {
    return fmt::format("{{{}, {}}}", platform::formatShortest(point.x),
                       platform::formatShortest(point.y));
}

std::string rectText(const platform::Rect& rect) {
    return fmt::format("{{{}, {}}}", pointText({rect.x, rect.y}),
                       pointText({rect.width, rect.height}));
}

platform::Point parsePointText(std::string_view text) {
    auto numbers = numbersInBraces(text, 2);
    if (!numbers) return {};
    return {(*numbers)[0], (*numbers)[1]};
}

std::optional<platform::Rect> parseRectText(std::string_view text) {
    auto numbers = numbersInBraces(text, 4);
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
        frame = {ref.right() - size.width - paletteMargin,
                 ref.bottom() - paletteMargin - size.height, size.width, size.height};
    }
    if (auto area = screenAreaFor(frame, areas)) return keepWindowOnScreen(frame, *area);
    return frame;
}

platform::Point clampedButtonOffset(platform::Point offset, std::optional<platform::Size> container,
                                    bool movable) {
    if (!movable || !container) return {};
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
        if (largestComponent(translation) <= 3) return;
        dragOrigin_ = offset_;
    }
    offset_ = {dragOrigin_->x + translation.x, dragOrigin_->y + translation.y};
}

FeedbackButtonGesture::Outcome FeedbackButtonGesture::ended(platform::Point translation,
                                                            std::optional<platform::Size> container) {
    pressed_ = false;
    if (!dragOrigin_) return largestComponent(translation) <= 4 ? Outcome::click : Outcome::none;
    dragOrigin_.reset();
    offset_ = clampedButtonOffset(offset_, container, movable_);
    return Outcome::moved;
}

}  // namespace quillmarsh

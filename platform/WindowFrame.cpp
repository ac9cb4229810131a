/*
 * Converts a window's frame to stored text and back, and places a stored frame on the screens at
 * hand. Reading is strict: damaged text or extra words give no frame. restoredWindowFrame()
 * chooses a screen by overlap and leaves the fitting to keepWindowOnScreen().
 */
#include "platform/WindowFrame.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace platform {

std::string windowFrameKey(std::string_view name) {
    return fmt::format("NSWindow Frame {}", name);
}

std::string windowFrameText(const Rect& frame) {
    // lround() rounds halves away from zero: 10.5 is stored as 11.
    return fmt::format("{} {} {} {}", std::lround(frame.x), std::lround(frame.y),
                       std::lround(frame.width), std::lround(frame.height));
}

std::optional<Rect> parseWindowFrameText(std::string_view text) {
    double numbers[4] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    const auto skipBlanks = [&] {
        while (at != end && (*at == ' ' || *at == '\t')) ++at;
    };
    for (double& number : numbers) {
        skipBlanks();
        const auto [next, error] = std::from_chars(at, end, number);
        // from_chars() also reads "inf" and "nan", hence the test for finite numbers.
        if (error != std::errc() || !std::isfinite(number)) return std::nullopt;
        // Numbers need a blank between them.
        if (next != end && *next != ' ' && *next != '\t') return std::nullopt;
        at = next;
    }
    skipBlanks();
    if (at != end) return std::nullopt;
    const Rect frame{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (frame.isEmpty()) return std::nullopt;
    return frame;
}

Rect keepWindowOnScreen(const Rect& frame, const Rect& area) {
    // The size is cut first, so that the far-edge limit cannot fall before the near edge. In an
    // area from 0 to 1920, a frame at x 1800 and 400 wide moves to 1920 - 400 = 1520.
    const double width = std::min(frame.width, area.width);
    const double height = std::min(frame.height, area.height);
    // The left and top edges win over the right and bottom ones.
    return {std::min(std::max(frame.x, area.left()), area.right() - width),
            std::min(std::max(frame.y, area.top()), area.bottom() - height), width, height};
}

std::optional<Rect> restoredWindowFrame(const Rect& saved, std::span<const Rect> screens) {
    const Rect* best = nullptr;
    double bestArea = 0;
    for (const Rect& screen : screens) {
        const auto shared = intersection(saved, screen);
        if (!shared) continue;
        const double area = shared->width * shared->height;
        // Strictly greater, so an equal later screen does not replace `best`.
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (!best) return std::nullopt;
    return keepWindowOnScreen(saved, *best);
}

}  // namespace platform

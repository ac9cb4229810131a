#include "app/palettes/PaletteGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace {

// lower...upper, with `whenEmpty` when the range is empty.
double clampInto(double v, double lower, double upper, double whenEmpty) {
    if (upper < lower) return whenEmpty;
    return std::min(std::max(v, lower), upper);
}

std::optional<PalettePoint> movedOrigin(const PaletteRect& frame, PalettePoint origin) {
    if (std::fabs(origin.x - frame.x) <= 0.5 && std::fabs(origin.y - frame.y) <= 0.5)
        return std::nullopt;
    return origin;
}

PalettePoint clampedOrigin(PalettePoint origin, double width, double height,
                           const PaletteRect& area) {
    return {clampInto(origin.x, area.left(), area.right() - width, area.left()),
            clampInto(origin.y, area.top(), area.bottom() - height, area.top())};
}

}  // namespace

std::optional<PaletteRect> screenShowingMost(const PaletteRect& rect,
                                             const PaletteScreens& screens) {
    std::optional<PaletteRect> chosen;
    double best = 0;
    for (const auto& frame : screens.visibleFrames) {
        const auto overlap = intersection(frame, rect);
        if (!overlap) continue;
        const double area = overlap->width * overlap->height;
        if (area > best) {
            best = area;
            chosen = frame;
        }
    }
    return chosen;
}

std::optional<PaletteRect> paletteScreenFrame(const PaletteRect& rect,
                                              const PaletteScreens& screens,
                                              std::optional<PaletteRect> fallbackScreen) {
    if (const auto chosen = screenShowingMost(rect, screens)) return chosen;
    if (fallbackScreen) return fallbackScreen;
    if (!screens.visibleFrames.empty()) return screens.visibleFrames.front();
    return std::nullopt;
}

std::optional<PalettePoint> placePalette(const PaletteRect& panelFrame, MGPaletteAnchor anchor,
                                         std::optional<PaletteRect> ownerFrame,
                                         std::optional<PaletteRect> screenArea) {
    if (!screenArea) return std::nullopt;
    PaletteRect area = *screenArea;
    if (ownerFrame)
        if (const auto visible = intersection(*ownerFrame, area);
            visible && visible->width > 360 && visible->height > 280)
            area = *visible;
    const double w = panelFrame.width;
    const double h = panelFrame.height;
    PalettePoint origin;
    switch (anchor) {
        case MGPaletteAnchor::topLeft:
            origin = {area.left() + 12, area.top() + 12};
            break;
        case MGPaletteAnchor::topRight:
            origin = {area.right() - w - 12, area.top() + 12};
            break;
        case MGPaletteAnchor::bottomCenter:
            origin = {area.midX() - w / 2, area.bottom() - h - 12};
            break;
    }
    return clampedOrigin(origin, w, h, area);
}

std::optional<PalettePoint> clampPaletteIntoArea(const PaletteRect& frame,
                                                 const PaletteRect& area) {
    return movedOrigin(frame, clampedOrigin({frame.x, frame.y}, frame.width, frame.height, area));
}

std::optional<PalettePoint> keepPaletteOnScreen(const PaletteRect& frame, const PaletteRect& area) {
    const double x =
        clampInto(frame.x, area.left() - 16, area.right() - frame.width + 16, area.left() - 16);
    const double y = clampInto(frame.y, area.top(), area.bottom() - frame.height + 16, area.top());
    return movedOrigin(frame, {x, y});
}

PaletteResizeGrab beginPaletteResize(const PaletteRect& frame, PalettePoint mouse) {
    return {frame.top(), mouse.y - frame.bottom(), frame.left(), mouse.x - frame.right()};
}

std::optional<PaletteRect> paletteResizeFrame(const PaletteResizeGrab& grab,
                                              const PaletteRect& current, PalettePoint mouse,
                                              bool resizeWidth, bool resizeHeight,
                                              double minimumWidth, double minimumHeight,
                                              std::optional<PaletteRect> visibleArea) {
    double height = current.height;
    double width = current.width;
    if (resizeHeight) {
        const double minH = std::max(minimumHeight, 120.0);
        double bottom = mouse.y - grab.grabOffsetToBottom;
        double maxH = 4000;
        if (visibleArea) {
            const double ceiling = visibleArea->bottom() - 8;
            bottom = std::min(bottom, ceiling);
            maxH = std::max(minH, ceiling - grab.fixedTop);
        }
        height = std::min(maxH, std::max(minH, bottom - grab.fixedTop));
    }
    if (resizeWidth) {
        const double minW = std::max(minimumWidth, 120.0);
        const double maxW =
            visibleArea ? std::max(minW, visibleArea->right() - 8 - grab.fixedLeft) : 4000;
        width = std::min(maxW, std::max(minW, mouse.x - grab.grabOffsetToRight - grab.fixedLeft));
    }
    const double y = resizeHeight ? grab.fixedTop : current.y;
    if (std::fabs(height - current.height) <= 0.5 && std::fabs(width - current.width) <= 0.5 &&
        std::fabs(y - current.y) <= 0.5)
        return std::nullopt;
    return PaletteRect{current.x, y, width, height};
}

std::vector<PaletteRect> roundedPanelStrips(int width, int height, double radius) {
    std::vector<PaletteRect> strips;
    if (width <= 0 || height <= 0) return strips;
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2.0);
    for (int y = 0; y < height; ++y) {
        // How far the edge lies inside at this row's middle: a pixel is in
        // when its centre is.
        const double fromEdge = std::min(y + 0.5, height - y - 0.5);
        double inset = 0;
        if (fromEdge < r) {
            const double dy = r - fromEdge;
            inset = std::max(0.0, std::ceil(r - std::sqrt(r * r - dy * dy) - 0.5));
        }
        const PaletteRect row{inset, static_cast<double>(y), width - 2 * inset, 1};
        if (row.width <= 0) continue;
        if (!strips.empty() && strips.back().x == row.x &&
            strips.back().y + strips.back().height == row.y)
            strips.back().height += 1;
        else
            strips.push_back(row);
    }
    return strips;
}

}  // namespace quillmarsh

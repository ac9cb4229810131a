#include "app/palettes/OFXParamsPaletteLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quillmarsh {

namespace ofxpalette {

bool hasRow(const ofxhost::OFXParamDescriptor& d) {
    if (d.name.empty() || d.secret) return false;
    switch (d.kind) {
        case ofxhost::OFXParamType::none:
        case ofxhost::OFXParamType::group:
        case ofxhost::OFXParamType::page:
            return false;
        default:
            return true;
    }
}

std::vector<SectionHeader> headersBetween(const std::vector<std::string>& previous,
                                          const std::vector<std::string>& path) {
    if (previous == path) return {};
    std::size_t p = 0;
    while (p < previous.size() && p < path.size() && previous[p] == path[p]) ++p;
    std::vector<SectionHeader> headers;
    for (std::size_t level = p; level < path.size(); ++level)
        headers.push_back({static_cast<int>(level),
                           std::vector<std::string>(path.begin(), path.begin() + level + 1)});
    return headers;
}

double preferredHeight(double barHeight, double stackHeight,
                       std::optional<double> screenVisibleHeight) {
    const double h = std::max(barHeight + stackHeight + 35 + 8, minimumHeight);
    const double cap = screenVisibleHeight ? 0.7 * *screenVisibleHeight : 630;
    return std::min(h, cap);
}

std::optional<PalettePoint> restoredOrigin(std::optional<PalettePoint> storedTopLeft, double width,
                                           double height, const PaletteScreens& screens) {
    if (!storedTopLeft) return std::nullopt;
    const PaletteRect frame{storedTopLeft->x, storedTopLeft->y, width, height};
    const auto screen = paletteScreenFrame(frame, screens);
    if (!screen) return PalettePoint{frame.x, frame.y};
    const PaletteRect inset{screen->x + 8, screen->y + 8, screen->width - 16, screen->height - 16};
    const double maxX = inset.right() - width;
    const double x = maxX < inset.left() ? inset.left() : std::clamp(frame.x, inset.left(), maxX);
    // The top edge wins when the palette is taller than the area.
    const double y = std::max(std::min(frame.y, inset.bottom() - height), inset.top());
    return PalettePoint{x, y};
}

}  // namespace ofxpalette

void OFXPaletteStatusLine::show(std::string text) {
    if (clear_) {
        clear_->cancel();
        clear_.reset();
    }
    text_ = std::move(text);
    observers_.notify();
    if (text_.empty()) return;
    platform::WorkItem clear([this] {
        clear_.reset();
        text_.clear();
        observers_.notify();
    });
    clear_ = clear;
    platform::DispatchQueue::main().asyncAfter(shownFor, clear);
}

OFXPaletteStatusLine::~OFXPaletteStatusLine() {
    if (clear_) clear_->cancel();
}

}  // namespace quillmarsh

#include "raw-editor/RawEditWindowPresentation.hpp"

#include <algorithm>
#include <cmath>

namespace cameraraw {

bool isSuitableSheetHost(const RawEditHostCandidate& w) {
    return !w.isTheEditor && w.visible && !w.isSheet && w.titled && !w.isPanel && !w.isEditor;
}

std::optional<std::size_t> sheetHost(const std::vector<RawEditHostCandidate>& windows,
                                     std::optional<std::size_t> mainWindow) {
    if (mainWindow && *mainWindow < windows.size() && isSuitableSheetHost(windows[*mainWindow]))
        return mainWindow;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (isSuitableSheetHost(windows[i])) return i;
    return std::nullopt;
}

RawEditPresentation editorPresentation(bool attachedAsSheet,
                                       const std::vector<RawEditHostCandidate>& windows,
                                       std::optional<std::size_t> mainWindow) {
    using Kind = RawEditPresentation::Kind;
    if (attachedAsSheet) return {Kind::activate};
    if (const auto host = sheetHost(windows, mainWindow)) return {Kind::sheet, *host};
    return {Kind::frontWindow};
}

std::vector<std::size_t> strayTopWindows(const std::vector<RawEditHostCandidate>& windows) {
    std::vector<std::size_t> stray;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].staysOnTop && !windows[i].isTheEditor && !windows[i].isPanel)
            stray.push_back(i);
    return stray;
}

platform::Rect editorWindowFrame(const std::optional<platform::Rect>& keyWindowScreen,
                                 const std::optional<platform::Rect>& mainScreen) {
    const std::optional<platform::Rect>& screen = keyWindowScreen ? keyWindowScreen : mainScreen;
    if (!screen) return {0, 0, 1400, 900};
    const double dx = screen->width * 0.02, dy = screen->height * 0.02;
    return {screen->x + dx, screen->y + dy, screen->width - 2 * dx, screen->height - 2 * dy};
}

namespace {

platform::Rect alignedToPoints(const platform::Rect& r) {
    const double left = std::round(r.left()), top = std::round(r.top());
    return {left, top, std::round(r.right()) - left, std::round(r.bottom()) - top};
}

}  // namespace

std::optional<RawEditCurvePlacement> curveWidgetPlacement(const platform::Rect& curveFrame,
                                                          const platform::Rect& panelViewport) {
    const platform::Rect curve = alignedToPoints(curveFrame);
    if (curve.width < 16 || curve.height < 16) return std::nullopt;
    const auto clip = platform::intersection(curve, alignedToPoints(panelViewport));
    if (!clip || clip->height < 4) return std::nullopt;
    return RawEditCurvePlacement{*clip,
                                 {curve.x - clip->x, curve.y - clip->y, curve.width, curve.height}};
}

platform::Size sheetContentSize(platform::Size hostContent, platform::Size minimum) {
    return {std::max(hostContent.width - 48, minimum.width),
            std::max(hostContent.height - 48, minimum.height)};
}

}  // namespace cameraraw

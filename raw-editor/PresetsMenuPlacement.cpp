/*
 * Tries three anchors in turn and returns an index to insert at: App, File, Go, Window gives 3,
 * just after Go.
 */
#include "raw-editor/PresetsMenuPlacement.hpp"

#include <algorithm>

namespace cameraraw {

std::size_t presetsMenuInsertionIndex(std::span<const std::string> titles) {
    const auto go = std::find(titles.begin(), titles.end(), "Go");
    if (go != titles.end()) return static_cast<std::size_t>(go - titles.begin()) + 1;
    const auto window = std::find(titles.begin(), titles.end(), "Window");
    if (window != titles.end()) return static_cast<std::size_t>(window - titles.begin());
    // The empty check keeps the unsigned size from wrapping round at 0 - 1.
    return titles.empty() ? 0 : titles.size() - 1;
}

}  // namespace cameraraw

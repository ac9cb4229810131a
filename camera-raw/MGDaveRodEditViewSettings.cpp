// The develop state the editor window puts into the view and reads back
// beside the view's own setters: the LUT's domain and switch, the tone curve
// as pairs and the colour profile by name.
#include <algorithm>

#include "camera-raw/MGDaveRodEditView.hpp"

namespace cameraraw {

void MGDaveRodEditView::setLUTDomain(std::int32_t domain) {
    // Keeps the low two bits, so the stored domain lies in 0 to 3: 5 becomes 1 and -1 becomes 3.
    m_.lutDomain = domain & 3;
    setNeedsRender();
}

void MGDaveRodEditView::setLUTEnabled(bool enabled) {
    m_.lutEnabled = enabled;
    setNeedsRender();
}

// Interleaves x and y and stops at the shorter list: xs 0, 0.5, 1 with ys 0, 0.6 give 0, 0, 0.5,
// 0.6.
std::vector<float> MGDaveRodEditView::toneCurvePoints() const {
    std::vector<float> pairs;
    for (std::size_t i = 0; i < std::min(m_.curveXs.size(), m_.curveYs.size()); ++i) {
        pairs.push_back(m_.curveXs[i]);
        pairs.push_back(m_.curveYs[i]);
    }
    return pairs;
}

// Names and paths belong together by position, and the surplus of the longer list is dropped. If
// either is empty, the present profiles and selection stay and no render is requested.
void MGDaveRodEditView::setColorProfileNames(const std::vector<std::string>& names,
                                             const std::vector<std::string>& paths) {
    const std::size_t count = std::min(names.size(), paths.size());
    if (count == 0) return;
    m_.profileNames.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
    m_.profilePaths.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
    m_.profileBad.assign(count, 0);
    // The earlier selection is not carried over: the first entry with an empty path is chosen, or
    // entry 0 when each has a path.
    const auto firstEmpty = std::ranges::find(m_.profilePaths, std::string());
    m_.profileIndex = firstEmpty == m_.profilePaths.end()
                          ? 0
                          : static_cast<int>(firstEmpty - m_.profilePaths.begin());
    setNeedsRender();
}

// Among equal names the first wins. An unknown name still changes the selection, to the same
// default as in setColorProfileNames, and renders; only the result tells the cases apart.
bool MGDaveRodEditView::selectProfileNamed(const std::string& name) {
    const auto at = std::ranges::find(m_.profileNames, name);
    const bool found = at != m_.profileNames.end();
    if (found) {
        m_.profileIndex = static_cast<int>(at - m_.profileNames.begin());
    } else {
        const auto firstEmpty = std::ranges::find(m_.profilePaths, std::string());
        m_.profileIndex = firstEmpty == m_.profilePaths.end()
                              ? 0
                              : static_cast<int>(firstEmpty - m_.profilePaths.begin());
    }
    setNeedsRender();
    return found;
}

std::string MGDaveRodEditView::selectedProfileName() const {
    // Covers an empty list too, where even index 0 is out of range.
    if (m_.profileIndex < 0 || static_cast<std::size_t>(m_.profileIndex) >= m_.profileNames.size())
        return {};
    return m_.profileNames[static_cast<std::size_t>(m_.profileIndex)];
}

}  // namespace cameraraw

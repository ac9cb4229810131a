/*
 * One overload decides both fields from plain values; the other reads the two settings from the
 * defaults and forwards them to it.
 */
#include "raw-editor/RawEditWindowColorDepth.hpp"

namespace cameraraw {

RawEditColorDepth colorDepthFor(const std::optional<RawEditScreen>& screen,
                                std::string_view depthSetting, bool edrSetting) {
    if (depthSetting == "8bit" || !screen) return {};
    RawEditColorDepth depth;
    // The fields are decided apart: a potential of 2 with a current value of 1 gives deep colour
    // at headroom 1.
    depth.deepColor = screen->maximumPotentialEDR > 1 || screen->wideGamut;
    if (edrSetting && screen->currentEDR > 1) depth.headroom = screen->currentEDR;
    return depth;
}

RawEditColorDepth colorDepthFor(const std::optional<RawEditScreen>& screen,
                                const platform::UserDefaults& defaults) {
    return colorDepthFor(screen, defaults.value(kRawPreviewColorDepth),
                         defaults.value(kRawPreviewEDR));
}

bool scopeShown(const platform::UserDefaults& defaults) {
    return defaults.value(kRawScopeBackend) != "off";
}

}  // namespace cameraraw

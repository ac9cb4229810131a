// How deep the editor draws and which scope it shows: the screen and two
// settings decide the view's deep colour and headroom; a third setting picks
// the scope. Pure functions over plain values.
#pragma once

#include <optional>
#include <string_view>

#include "platform/UserDefaults.hpp"

namespace cameraraw {

inline constexpr platform::DefaultsKey<std::string_view> kRawPreviewColorDepth{
    "RawPreviewColorDepth", "auto"};
inline constexpr platform::DefaultsKey<bool> kRawPreviewEDR{"RawPreviewEDR", true};
inline constexpr platform::DefaultsKey<std::string_view> kRawScopeBackend{"RawScopeBackend",
                                                                          "nanovg"};

struct RawEditScreen {
    double maximumPotentialEDR = 1;  // 1 without extended range
    double currentEDR = 1;
    bool wideGamut = false;  // shows the P3 gamut
};

struct RawEditColorDepth {
    bool deepColor = false;
    double headroom = 1;
    bool operator==(const RawEditColorDepth&) const = default;
};

// "8bit" or no screen: no deep colour, headroom 1; otherwise deep colour on
// an extended-range or wide-gamut screen, headroom the screen's current
// value above 1 when the EDR setting is on.
RawEditColorDepth colorDepthFor(const std::optional<RawEditScreen>& screen,
                                std::string_view depthSetting, bool edrSetting);
RawEditColorDepth colorDepthFor(const std::optional<RawEditScreen>& screen,
                                const platform::UserDefaults& defaults);

// Whether the panel shows a scope: every choice but "off".
bool scopeShown(const platform::UserDefaults& defaults);

}  // namespace cameraraw

// The palettes' defaults keys: each panel's saved frame, whether the toolbox
// is shown, and where the OpenFX parameter palette was left (its top-left
// corner). Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct PaletteDefaults {
    static constexpr platform::DefaultsKey<std::string_view> colorGradingFrame{
        "NSWindow Frame MGPalette.ColorGrading", ""};
    static constexpr platform::DefaultsKey<std::string_view> hslCurvesFrame{
        "NSWindow Frame MGPalette.HSLCurves", ""};
    static constexpr platform::DefaultsKey<std::string_view> toolboxFrame{
        "NSWindow Frame MGPalette.Tools", ""};
    static constexpr platform::DefaultsKey<bool> toolboxVisible{"MGPaletteVisible.Tools", true};
    static constexpr platform::DefaultsKey<std::string_view> ofxTopLeft{"MGOFXPaletteTopLeft", ""};
};

}  // namespace quillmarsh

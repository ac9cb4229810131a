// The RAW develop engine's defaults keys: the families last checked in Paste
// Special, the Presets menu's bulk confirmation, the print-simulation
// settings of the develop and whether the editor reopens the OpenFX palette.
// Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace cameraraw {

struct CameraRawDefaults {
    // A list of PasteSpecialFamily raw values in family order.
    static constexpr platform::DefaultsKey<platform::Value> pasteSpecialFamilies{
        "MGPasteSpecialFamilies"};

    // The Presets menu applies to several photos without asking first.
    static constexpr platform::DefaultsKey<bool> presetSkipBulkConfirm{
        "com.mossgardener.preset.skipBulkConfirm", false};

    // The black generation and ink densities of the CMYK separation preview.
    static constexpr platform::DefaultsKey<double> cmykBlackStart{
        "RawCMYKBlackStart", 0, {{0, 0.95}}};
    static constexpr platform::DefaultsKey<double> cmykBlackGamma{
        "RawCMYKBlackGamma", 1, {{0.05, 4}}};
    static constexpr platform::DefaultsKey<double> cmykBlackMax{"RawCMYKBlackMax", 1, {{0, 1}}};
    static constexpr platform::DefaultsKey<double> cmykInkCyan{"RawCMYKInkCyan", 1, {{0, 2}}};
    static constexpr platform::DefaultsKey<double> cmykInkMagenta{"RawCMYKInkMagenta", 1, {{0, 2}}};
    static constexpr platform::DefaultsKey<double> cmykInkYellow{"RawCMYKInkYellow", 1, {{0, 2}}};
    static constexpr platform::DefaultsKey<double> cmykInkBlack{"RawCMYKInkBlack", 1, {{0, 2}}};

    // The OpenFX parameter palette was open when the editor last showed it.
    static constexpr platform::DefaultsKey<bool> ofxPaletteWanted{"MGOFXPaletteWanted", false};
};

}  // namespace cameraraw

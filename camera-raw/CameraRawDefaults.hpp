// The RAW develop engine's defaults keys: the families last checked in Paste
// Special. Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace cameraraw {

struct CameraRawDefaults {
    // A list of PasteSpecialFamily raw values in family order.
    static constexpr platform::DefaultsKey<platform::Value> pasteSpecialFamilies{
        "MGPasteSpecialFamilies"};
};

}  // namespace cameraraw

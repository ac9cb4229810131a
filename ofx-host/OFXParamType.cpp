/*
 * Maps a plug-in's type text to an enum value, so that later code can switch on it instead of
 * comparing strings. The predicates build on each other: isNumericParam accepts the double kinds
 * itself and leaves the rest to isIntegerParam.
 */
#include "ofx-host/OFXParamType.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace ofxhost {

OFXParamType parseOFXParamType(std::string_view text) {
    using T = OFXParamType;
    // The count must follow the rows: more than 16 won't compile, and fewer would leave entries
    // with an empty name.
    static constexpr std::array<std::pair<std::string_view, T>, 16> names{{
        {"OfxParamTypeInteger", T::integer1D},
        {"OfxParamTypeInteger2D", T::integer2D},
        {"OfxParamTypeInteger3D", T::integer3D},
        {"OfxParamTypeDouble", T::double1D},
        {"OfxParamTypeDouble2D", T::double2D},
        {"OfxParamTypeDouble3D", T::double3D},
        {"OfxParamTypeBoolean", T::boolean},
        {"OfxParamTypeChoice", T::choice},
        {"OfxParamTypeStrChoice", T::strChoice},
        {"OfxParamTypeRGB", T::rgb},
        {"OfxParamTypeRGBA", T::rgba},
        {"OfxParamTypeString", T::string},
        {"OfxParamTypeCustom", T::custom},
        {"OfxParamTypePushButton", T::pushButton},
        {"OfxParamTypeGroup", T::group},
        {"OfxParamTypePage", T::page},
    }};
    if (text.empty()) return T::none;
    // The match is exact, including case, so "ofxParamTypeDouble" gives unknown.
    const auto it = std::ranges::find(names, text, &std::pair<std::string_view, T>::first);
    return it == names.end() ? T::unknown : it->second;
}

bool isIntegerParam(OFXParamType type) {
    switch (type) {
        case OFXParamType::integer1D:
        case OFXParamType::integer2D:
        case OFXParamType::integer3D:
            return true;
        default:
            return false;
    }
}

bool isNumericParam(OFXParamType type) {
    switch (type) {
        case OFXParamType::double1D:
        case OFXParamType::double2D:
        case OFXParamType::double3D:
            return true;
        default:
            // Booleans and choices end up false here, although their values are held as integers
            // elsewhere.
            return isIntegerParam(type);
    }
}

int componentCount(OFXParamType type) {
    switch (type) {
        case OFXParamType::integer3D:
        case OFXParamType::double3D:
            return 3;
        case OFXParamType::integer2D:
        case OFXParamType::double2D:
            return 2;
        // RGB and RGBA land here too and give 1, so this is not a count of colour channels.
        default:
            return 1;
    }
}

}  // namespace ofxhost

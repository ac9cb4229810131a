// The kinds of OpenFX parameter the host and the palette tell apart, parsed
// once from the text a plug-in gives ("OfxParamTypeDouble2D"). Pure; any thread.
#pragma once

#include <string_view>

namespace ofxhost {

enum class OFXParamType {
    none,     // no type given
    unknown,  // a type this host does not know
    integer1D,
    integer2D,
    integer3D,
    double1D,
    double2D,
    double3D,
    boolean,
    choice,
    strChoice,
    rgb,
    rgba,
    string,
    custom,
    pushButton,
    group,
    page,
};

OFXParamType parseOFXParamType(std::string_view text);

// Integer and double parameters, of one to three components.
bool isNumericParam(OFXParamType type);
bool isIntegerParam(OFXParamType type);
// 3 for the 3D kinds, 2 for the 2D ones, else 1.
int componentCount(OFXParamType type);

}  // namespace ofxhost

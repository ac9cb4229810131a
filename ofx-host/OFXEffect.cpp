/*
 * Gives parameters their starting values and answers lookups by name or label. The type text
 * decides a parameter's value kind and dimension count, which loadDefaults uses to size three
 * parallel lists and fill them from the default property. The lookups for parameters and clips
 * return plain pointers, still owned by the set or the effect, or null when the name isn't there.
 */
#include "ofx-host/OFXEffect.hpp"

#include <climits>
#include <cmath>
#include <utility>

namespace ofxhost {

OFXParamKind paramValueKind(const std::string& type) {
    // Built on first use and only read afterwards. A type that isn't listed, such as a group or
    // push button, gives kind none with 0 dimensions.
    static const std::map<std::string, OFXParamKind, std::less<>> kinds = {
        {"OfxParamTypeDouble", {OFXValueKind::real, 1}},
        {"OfxParamTypeDouble2D", {OFXValueKind::real, 2}},
        {"OfxParamTypeDouble3D", {OFXValueKind::real, 3}},
        {"OfxParamTypeRGB", {OFXValueKind::real, 3}},
        {"OfxParamTypeRGBA", {OFXValueKind::real, 4}},
        {"OfxParamTypeInteger", {OFXValueKind::integer, 1}},
        {"OfxParamTypeInteger2D", {OFXValueKind::integer, 2}},
        {"OfxParamTypeInteger3D", {OFXValueKind::integer, 3}},
        {"OfxParamTypeBoolean", {OFXValueKind::integer, 1}},
        {"OfxParamTypeChoice", {OFXValueKind::integer, 1}},
        {"OfxParamTypeString", {OFXValueKind::text, 1}},
        {"OfxParamTypeCustom", {OFXValueKind::text, 1}},
        {"OfxParamTypeStrChoice", {OFXValueKind::text, 1}},
    };
    auto found = kinds.find(type);
    return found == kinds.end() ? OFXParamKind{} : found->second;
}

int roundToInt(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined. 2.5 gives 3, -2.5 gives -3, and 1e12 gives INT_MAX.
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

void OFXParam::loadDefaults() {
    const OFXParamKind kind = valueKind();
    // At least one element, so that index 0 exists even for a type without values.
    const std::size_t size = std::max(kind.dimensions, 1);
    realValues.assign(size, 0.0);
    intValues.assign(size, 0);
    textValues.assign(size, std::string());
    const std::vector<double>* reals = properties.realList("OfxParamPropDefault");
    const std::vector<int>* integers = properties.integerList("OfxParamPropDefault");
    const std::vector<std::string>* texts = properties.textList("OfxParamPropDefault");
    for (int i = 0; i < kind.dimensions; ++i) {
        const std::size_t index = static_cast<std::size_t>(i);
        double real = reals && index < reals->size() ? (*reals)[index] : 0.0;
        // A missing list is filled in from the other one: reals {1.6} alone also give the integer
        // 2, and integers {3} alone also give the real 3.0. When both hold a value, each is used
        // as it is.
        int integer = roundToInt(real);
        if (integers && index < integers->size()) {
            integer = (*integers)[index];
            if (!reals) real = integer;
        }
        realValues[index] = real;
        intValues[index] = integer;
        textValues[index] = texts && index < texts->size() ? (*texts)[index] : std::string();
    }
}

std::string OFXParam::choiceLabelAtIndex(int index) const {
    if (index < 0) return {};
    if (const std::string* entry = properties.storedText("OfxParamPropChoiceEnum", index))
        return *entry;
    if (const std::string* option = properties.storedText("OfxParamPropChoiceOption", index))
        return *option;
    return {};
}

int OFXParam::choiceIndexForLabel(const std::string& label) const {
    if (label.empty()) return -1;
    // The whole enum list is searched before the options, so a label found in both gives its enum
    // index.
    for (const char* list : {"OfxParamPropChoiceEnum", "OfxParamPropChoiceOption"}) {
        if (const std::vector<std::string>* entries = properties.textList(list)) {
            for (std::size_t i = 0; i < entries->size(); ++i)
                if ((*entries)[i] == label) return static_cast<int>(i);
        }
    }
    return -1;
}

OFXParam* OFXParamSet::find(const std::string& name) const {
    for (const auto& param : params)
        if (param->name == name) return param.get();
    return nullptr;
}

OFXClip* OFXEffect::clip(const std::string& name) const {
    auto found = clips.find(name);
    return found == clips.end() ? nullptr : found->second.get();
}

}  // namespace ofxhost

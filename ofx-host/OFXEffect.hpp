// The objects behind the plug-ins' handles: an image effect (descriptor or
// instance) with its properties, parameter set and clips, a parameter with
// its current values per dimension, and a clip with its current image. Each
// handle is a pointer to one of these; an effect's and a clip's property set
// is their first member, so the object's address is also its property-set
// handle. Owned by the host, changed only inside the host's actions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofx-host/OFXPropertySet.hpp"

namespace ofxhost {

enum class OFXValueKind { none, real, integer, text };

struct OFXParamKind {
    OFXValueKind kind = OFXValueKind::none;
    int dimensions = 0;
};

// The kind and dimension count of an OpenFX parameter type.
OFXParamKind paramValueKind(const std::string& type);

// Rounded half away from zero into the int range; NaN gives 0.
int roundToInt(double value);

struct OFXParam {
    std::string name;
    std::string type;
    OFXPropertySet properties;
    std::vector<double> realValues;
    std::vector<int> intValues;
    std::vector<std::string> textValues;

    OFXParamKind valueKind() const { return paramValueKind(type); }
    // The value lists from "OfxParamPropDefault".
    void loadDefaults();
    // The "OfxParamPropChoiceEnum" entry at the index, else the option; empty
    // text for a negative or missing index.
    std::string choiceLabelAtIndex(int index) const;
    // The first enum entry equal to the label, else the first option; -1.
    int choiceIndexForLabel(const std::string& label) const;
};

struct OFXParamSet {
    std::vector<std::unique_ptr<OFXParam>> params;
    OFXPropertySet properties;

    OFXParam* find(const std::string& name) const;
};

struct OFXClip {
    OFXPropertySet properties;  // first: the clip handle is its property set
    OFXPropertySet imageProperties;
    std::vector<float> pixels;
    int width = 0;
    int height = 0;
    bool hasImage = false;
};

struct OFXEffect {
    OFXPropertySet properties;  // first: the effect handle is its property set
    OFXParamSet paramSet;
    std::map<std::string, std::unique_ptr<OFXClip>> clips;

    OFXClip* clip(const std::string& name) const;
};

}  // namespace ofxhost

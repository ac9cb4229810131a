// What a row of the OpenFX parameter palette shows for one parameter, apart
// from its widgets: control identifiers ("name#index"), the number texts, a
// slider's range, the selected choice, the colour and the text of a value.
// Pure; main thread in practice.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "ofx-host/MGOFXHost.hpp"

namespace quillmarsh {

namespace ofxrows {

std::string controlIdentifier(const std::string& name, int index);
// The part before the last "#" and the index after it (0 when empty or not a
// number); no "#": the whole text and 0.
std::pair<std::string, int> parseControlIdentifier(const std::string& identifier);

// An integer parameter rounds half away from zero; others "%.4f" without
// trailing zeros or dot.
std::string numberText(double value, bool integer);
// The component as a number (0 when missing or a text); as a text (a
// number's shortest form; empty when missing).
double componentNumber(const ofxhost::OFXParamList& values, std::size_t index);
std::string componentText(const ofxhost::OFXParamList& values, std::size_t index);

// The label column's width for an indent.
inline double labelWidth(double indent) {
    return std::max(36.0, 86 - indent);
}

struct SliderRange {
    double lo;
    double hi;
    int tickMarks;  // 0: continuous
};
// From the descriptor's min and max at the component (or at 0), else derived
// from the value; cut to -1e6...1e6; integer ranges of 100 or less snap to
// ticks.
SliderRange sliderRange(const ofxhost::OFXParamDescriptor& descriptor, std::size_t index,
                        double value);

// The selected item of a choice pop-up.
int choiceIndex(const ofxhost::OFXParamDescriptor& descriptor, const ofxhost::OFXParamList& values);
// sRGB red, green, blue, alpha (1 without a fourth component).
std::array<double, 4> colourValue(const ofxhost::OFXParamList& values);

}  // namespace ofxrows

}  // namespace quillmarsh

#include "app/palettes/OFXParameterRows.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/OFXParamsText.hpp"
#include "platform/Numbers.hpp"

namespace quillmarsh {

namespace ofxrows {

namespace {

double finiteAt(const std::optional<std::vector<double>>& list, std::size_t index) {
    if (!list || list->empty()) return 0;
    const double v = index < list->size() ? (*list)[index] : (*list)[0];
    return std::isfinite(v) ? v : 0;
}

}  // namespace

std::string controlIdentifier(const std::string& name, int index) {
    return name + "#" + std::to_string(index);
}

std::pair<std::string, int> parseControlIdentifier(const std::string& identifier) {
    const auto hash = identifier.rfind('#');
    if (hash == std::string::npos) return {identifier, 0};
    const auto index = platform::parseInteger(std::string_view(identifier).substr(hash + 1));
    const bool fits = index && *index >= 0 && *index <= 1'000'000;
    return {identifier.substr(0, hash), fits ? static_cast<int>(*index) : 0};
}

std::string numberText(double value, bool integer) {
    if (integer && std::isfinite(value) && std::fabs(value) < 9.0e18)
        return std::to_string(static_cast<long long>(std::round(value)));
    return cameraraw::ofxDecimalText(value);
}

double componentNumber(const ofxhost::OFXParamList& values, std::size_t index) {
    if (index >= values.size()) return 0;
    const auto* number = std::get_if<double>(&values[index]);
    return number && std::isfinite(*number) ? *number : 0;
}

std::string componentText(const ofxhost::OFXParamList& values, std::size_t index) {
    if (index >= values.size()) return {};
    return ofxhost::OFXParamValueText(values[index]);
}

SliderRange sliderRange(const ofxhost::OFXParamDescriptor& descriptor, std::size_t index,
                        double value) {
    const bool integer = ofxhost::isIntegerParam(descriptor.kind);
    const double unit = integer ? 1000 : 1;
    double lo = finiteAt(descriptor.min, index);
    double hi = finiteAt(descriptor.max, index);
    if (!(lo < hi)) {
        if (value >= 0) {
            lo = 0;
            hi = std::max(2 * value, unit);
        } else {
            lo = std::min(-unit, 2 * value);
            hi = -lo;
        }
    }
    lo = std::max(lo, -1'000'000.0);
    hi = std::min(hi, 1'000'000.0);
    const int ticks = integer && hi - lo <= 100 ? static_cast<int>(hi - lo) + 1 : 0;
    return {lo, hi, ticks};
}

int choiceIndex(const ofxhost::OFXParamDescriptor& descriptor,
                const ofxhost::OFXParamList& values) {
    const std::vector<std::string> options =
        descriptor.options.value_or(std::vector<std::string>{});
    const int count = static_cast<int>(options.size());
    const bool number = !values.empty() && std::holds_alternative<double>(values[0]);
    auto inRange = [count](double v) {
        if (!std::isfinite(v)) return 0;
        const double r = std::round(v);
        return r >= 0 && r < count ? static_cast<int>(r) : 0;
    };
    if (descriptor.enums) {
        if (number) {
            const double v = std::get<double>(values[0]);
            return v >= 0 && v < count ? static_cast<int>(v) : 0;
        }
        const std::string s = componentText(values, 0);
        const auto& enums = *descriptor.enums;
        if (auto it = std::ranges::find(enums, s); it != enums.end())
            return static_cast<int>(it - enums.begin());
        if (auto it = std::ranges::find(options, s); it != options.end())
            return static_cast<int>(it - options.begin());
        return 0;
    }
    return inRange(componentNumber(values, 0));
}

std::array<double, 4> colourValue(const ofxhost::OFXParamList& values) {
    return {componentNumber(values, 0), componentNumber(values, 1), componentNumber(values, 2),
            values.size() >= 4 ? componentNumber(values, 3) : 1.0};
}

}  // namespace ofxrows

}  // namespace quillmarsh

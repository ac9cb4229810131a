#include "app/viewers/CameraSummary.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace quillmarsh {

namespace {

std::string trimmed(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text->find_last_not_of(" \t\r\n");
    return text->substr(first, last - first + 1);
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    if (part.empty()) return true;
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

// Whole numbers without decimals, others with one.
std::string number(double value) {
    return std::abs(value - std::round(value)) < 0.05 ? fmt::format("{:.0f}", value)
                                                      : fmt::format("{:.1f}", value);
}

}  // namespace

std::string cameraSummaryLine(const ImageEXIFMetadata& metadata) {
    std::vector<std::string> parts;
    const std::string make = trimmed(metadata.cameraMake);
    const std::string model = trimmed(metadata.cameraModel);
    if (!model.empty()) {
        parts.push_back(make.empty() || containsIgnoringCase(model, make) ? model
                                                                          : make + " " + model);
    } else if (!make.empty()) {
        parts.push_back(make);
    }
    if (auto lens = trimmed(metadata.lens); !lens.empty()) parts.push_back(lens);
    if (metadata.focalLength && std::isfinite(*metadata.focalLength) && *metadata.focalLength > 0)
        parts.push_back(number(*metadata.focalLength) + " mm");
    if (metadata.aperture && std::isfinite(*metadata.aperture) && *metadata.aperture > 0)
        parts.push_back("f/" + number(*metadata.aperture));
    if (auto shutter = trimmed(metadata.shutterSpeed); !shutter.empty()) parts.push_back(shutter);
    if (metadata.iso && *metadata.iso > 0) parts.push_back(fmt::format("ISO {}", *metadata.iso));
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
}

}  // namespace quillmarsh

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

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether the model already names the maker: the make's first word ("nikon" of "NIKON
// CORPORATION") appears in it.
bool modelNamesMake(const std::string& model, const std::string& make) {
    const auto firstWord = make.substr(0, make.find(' '));
    return lowered(model).find(lowered(firstWord)) != std::string::npos;
}

// Whole numbers without decimals, others with one.
std::string number(double value) {
    return value == std::floor(value) ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
}

}  // namespace

std::string cameraSummaryLine(const ImageEXIFMetadata& metadata) {
    std::vector<std::string> parts;
    const std::string make = trimmed(metadata.cameraMake);
    const std::string model = trimmed(metadata.cameraModel);
    if (!model.empty())
        parts.push_back(make.empty() || modelNamesMake(model, make) ? model : make + " " + model);
    if (auto lens = trimmed(metadata.lens); !lens.empty()) parts.push_back(lens);
    if (metadata.focalLength && std::isfinite(*metadata.focalLength) && *metadata.focalLength > 0)
        parts.push_back(number(*metadata.focalLength) + " mm");
    if (metadata.aperture && std::isfinite(*metadata.aperture) && *metadata.aperture > 0)
        parts.push_back("f/" + number(*metadata.aperture));
    if (metadata.shutterSpeed && !metadata.shutterSpeed->empty())
        parts.push_back(*metadata.shutterSpeed);
    if (metadata.iso && *metadata.iso > 0) parts.push_back(fmt::format("ISO {}", *metadata.iso));
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
}

}  // namespace quillmarsh

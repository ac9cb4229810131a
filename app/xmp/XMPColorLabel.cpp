/*
 * Turns labels into their stored names and back, either by an exact match or by a lowercased one
 * that also takes "violet".
 */
#include "app/xmp/XMPColorLabel.hpp"

#include <string>

#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Indexed by the enum value, so the order must follow Value: green is 2 and gives "Green".
constexpr std::array<std::string_view, 5> storedNames{"Red", "Yellow", "Green", "Blue", "Purple"};

}  // namespace

std::string_view XMPColorLabel::rawValue() const {
    return storedNames[value_];
}

std::optional<XMPColorLabel> XMPColorLabel::fromRawValue(std::string_view rawValue) {
    for (XMPColorLabel label : allCases)
        if (label.rawValue() == rawValue) return label;
    return std::nullopt;
}

std::optional<XMPColorLabel> XMPColorLabel::fromLabelText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // Only this path trims: " Violet " becomes "Violet" and then purple, while fromLabelName()
    // alone would give none.
    return fromLabelName(platform::Text::trimWhitespace(*text));
}

std::optional<XMPColorLabel> XMPColorLabel::fromLabelName(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    const std::string word = platform::Text::lowercased(*name);
    if (word == "red") return red;
    if (word == "yellow") return yellow;
    if (word == "green") return green;
    if (word == "blue") return blue;
    if (word == "purple" || word == "violet") return purple;
    return std::nullopt;
}

}  // namespace quillmarsh

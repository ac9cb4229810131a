// The five colour labels, stored in xmp:Label by the names "Red" ... "Purple".
// fromLabelText() is how the label services read a stored label; the grid, its
// sort and its filter compare the name as it stands (fromLabelName()).
// Constant data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quillmarsh {

class XMPColorLabel {
public:
    enum Value { red, yellow, green, blue, purple };

    constexpr XMPColorLabel(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<XMPColorLabel, 5> allCases;

    // "Red", "Yellow", "Green", "Blue", "Purple".
    std::string_view rawValue() const;
    // Exactly one of the stored names.
    static std::optional<XMPColorLabel> fromRawValue(std::string_view rawValue);
    // A label as found in a file: trimmed, any letter case, "violet" as purple.
    static std::optional<XMPColorLabel> fromLabelText(std::optional<std::string_view> text);
    // The name as it stands, in any letter case, "violet" as purple: " red "
    // is none of the colours.
    static std::optional<XMPColorLabel> fromLabelName(std::optional<std::string_view> name);

private:
    Value value_;
};

inline constexpr std::array<XMPColorLabel, 5> XMPColorLabel::allCases{
    XMPColorLabel::red, XMPColorLabel::yellow, XMPColorLabel::green, XMPColorLabel::blue,
    XMPColorLabel::purple};

}  // namespace quillmarsh

template <>
struct std::hash<quillmarsh::XMPColorLabel> {
    std::size_t operator()(quillmarsh::XMPColorLabel label) const noexcept {
        return static_cast<std::size_t>(static_cast<quillmarsh::XMPColorLabel::Value>(label));
    }
};

// The stored names of the publishing enumerations: each enumeration lists its
// cases with their raw values once (a specialisation of PublishRawValues), and
// rawValue() and fromRawValue() read that list. Any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quillmarsh {

template <class Enumeration>
struct PublishRawValues;  // static constexpr std::array<std::pair<Enumeration, std::string_view>, N> cases

template <class Enumeration>
constexpr std::string_view rawValue(Enumeration value)
    requires requires { PublishRawValues<Enumeration>::cases; }
{
    for (const auto& [item, text] : PublishRawValues<Enumeration>::cases)
        if (item == value) return text;
    return {};
}

// The case whose raw value is exactly `text` (letter case counts), else none.
template <class Enumeration>
constexpr std::optional<Enumeration> fromRawValue(std::string_view text) {
    for (const auto& [item, name] : PublishRawValues<Enumeration>::cases)
        if (name == text) return item;
    return std::nullopt;
}

}  // namespace quillmarsh

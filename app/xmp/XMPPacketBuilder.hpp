// Builds the complete text of a fresh XMP sidecar from an XMPMetadata: one
// rdf:Description whose properties are attribute lines in a fixed order with
// fixed number forms. Pure functions of their arguments, any thread; no output
// depends on the process locale.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/xmp/CameraRawSettings.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "app/xmp/XMPNamespaces.hpp"

namespace quillmarsh {

namespace XMPPacketBuilder {

inline constexpr std::string_view rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view propertiesPlaceholder = "%PROPERTIES%";

// The eleven template lines joined by line feeds, no line feed at the end; the
// property lines replace the placeholder that ends the description's line 8.
const std::string& packetTemplate();

// The template with the placeholder replaced: empty for no lines, otherwise
// each line on its own line indented by 16 spaces.
std::string packet(std::span<const std::string> propertyLines);

// A packet to embed in an image file: its text without the XML declaration,
// between the <?xpacket?> processing instructions that file readers look for.
std::string wrappedPacket(std::string_view packet);

// name="value", the value as given (escape it first).
std::string propertyLine(std::string_view name, std::string_view value);

// "&", "<", ">" and the double quote as entities, in that order; apostrophes stay.
std::string xmlEscaped(std::string_view text);

// An integral value as an integer ("1", "0" for -0.0), else two decimals
// ("0.50"). None for values that are not finite or outside the int64 range.
std::optional<std::string> numberText(double value);

// Rounded to the nearest integer, halves away from zero ("13" for 12.5). None
// for values that are not finite or outside the int64 range.
std::optional<std::string> roundedText(double value);

namespace detail {
inline constexpr std::string_view cameraRawPrefix = xmpNamespacePrefix(XMPNamespace::cameraRaw);

constexpr std::size_t writtenCameraRawCount =
    std::ranges::count(cameraRawTable, true, &CameraRawField::written);

constexpr std::size_t qualifiedSize(const CameraRawField& field) {
    return cameraRawPrefix.size() + 1 + field.property.size();
}

// The qualified names of the written fields, one after the other.
inline constexpr auto writtenCameraRawText = [] {
    constexpr std::size_t size = [] {
        std::size_t n = 0;
        for (const CameraRawField& field : cameraRawTable)
            n += field.written ? qualifiedSize(field) : 0;
        return n;
    }();
    std::array<char, size> text{};
    auto out = text.begin();
    for (const CameraRawField& field : cameraRawTable) {
        if (!field.written) continue;
        out = std::ranges::copy(cameraRawPrefix, out).out;
        *out++ = ':';
        out = std::ranges::copy(field.property, out).out;
    }
    return text;
}();
}  // namespace detail

// Every camera-raw property the builder can write ("crs:Version" …), in
// packet order: the written fields of `cameraRawTable`. Of each legacy/2012
// pair one is written at a time.
inline constexpr auto cameraRawProperties = [] {
    std::array<std::string_view, detail::writtenCameraRawCount> names{};
    const char* at = detail::writtenCameraRawText.data();
    auto name = names.begin();
    for (const CameraRawField& field : cameraRawTable) {
        if (!field.written) continue;
        *name++ = std::string_view(at, detail::qualifiedSize(field));
        at += detail::qualifiedSize(field);
    }
    return names;
}();

}  // namespace XMPPacketBuilder

// The whole text of a fresh sidecar: the asset identifier, xmp:ModifyDate,
// xmp:Rating and xmp:Label of the basic part, and the develop settings. Never
// fails; values are written as they are, without clamping. A non-finite value
// (or one beyond int64 in the integer forms) leaves its property out.
std::string makePacket(const XMPMetadata& metadata);

}  // namespace quillmarsh

/*
 * Builds and splits device path texts. make and parse trim outer slashes alike, but parse accepts
 * any components, so a subpath has to pass safeComponents before it is joined to a local folder.
 */
#include "library-kit/BTDevicePath.hpp"

#include "library-kit/BTAssetID.hpp"

namespace librarykit {
namespace {

std::string_view trimSlashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string BTDevicePath::make(const platform::UUID& root, std::string_view subpath) {
    auto text = std::string(scheme) + uppercaseUUIDString(root);
    const auto trimmed = trimSlashes(subpath);
    // A subpath of slashes alone gives the bare root without a trailing slash; "/a//b/" adds
    // "/a//b".
    if (!trimmed.empty()) {
        text += '/';
        text += trimmed;
    }
    return text;
}

std::optional<BTDevicePath::Parsed> BTDevicePath::parse(std::string_view text) {
    if (!hasScheme(text)) return std::nullopt;
    const auto rest = text.substr(scheme.size());
    const auto slash = rest.find('/');
    // Without a slash the position is npos and the whole rest is taken as the UUID.
    auto root = platform::UUID::parse(rest.substr(0, slash));
    if (!root) return std::nullopt;
    Parsed parsed{*root, {}};
    if (slash != std::string_view::npos) parsed.subpath = trimSlashes(rest.substr(slash + 1));
    return parsed;
}

std::optional<platform::UUID> BTDevicePath::rootID(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return parsed->rootID;
}

std::optional<std::vector<std::string>> BTDevicePath::safeComponents(std::string_view subpath) {
    std::vector<std::string> components;
    if (subpath.empty()) return components;
    if (subpath.find('\0') != std::string::npos) return std::nullopt;
    std::size_t start = 0;
    while (true) {
        const auto end = subpath.find('/', start);
        // For the last part end is npos, and the oversized length makes substr take the rest.
        auto part = std::string_view(subpath).substr(start, end - start);
        // Refuses the whole path instead of dropping the part, so "a//b" and "a/" fail too.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        components.emplace_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return components;
}

}  // namespace librarykit

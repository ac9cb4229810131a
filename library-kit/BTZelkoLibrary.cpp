/*
 * Turns a library identifier into a zone name and back, and finds a library's name from a stored
 * name, a bundle path or a device name. The way to a zone loses detail, so the way back gives the
 * cleaned identifier. The folder test ends with the same path search that supplies names, so a
 * path that yields a name also marks its folder.
 */
#include "library-kit/BTZelkoLibrary.hpp"

#include "library-kit/BTSchema.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

bool isAllowed(std::string_view cluster) {
    if (cluster.size() != 1) return false;
    const char c = cluster.front();
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

std::string BTZelkoLibrary::zoneName(std::string_view libraryID) {
    std::string name(BTSchema::zelkoLibraryZonePrefix);
    // Working by cluster gives one "-" per character: "a/é" ends as "a--", though "é" takes two
    // bytes. Different identifiers can share a zone name, as "a/b" and "a.b" do.
    for (const auto& cluster : platform::Text::graphemeClusters(libraryID))
        name += isAllowed(cluster) ? cluster : std::string("-");
    return name;
}

std::optional<std::string> BTZelkoLibrary::libraryID(std::string_view zoneName) {
    if (!zoneName.starts_with(BTSchema::zelkoLibraryZonePrefix) ||
        BTSchema::isProxiesZoneName(zoneName))
        return std::nullopt;
    const auto rest = zoneName.substr(BTSchema::zelkoLibraryZonePrefix.size());
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

bool BTZelkoLibrary::isZelkoFolder(const std::optional<std::string>& libraryID,
                                   const std::optional<std::string>& deviceName,
                                   const std::optional<std::string>& macPath) {
    if (libraryID && !libraryID->empty()) return true;
    if (deviceName && deviceName->starts_with(deviceNamePrefix)) return true;
    return libraryName(macPath).has_value();
}

std::optional<std::string> BTZelkoLibrary::libraryName(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    std::string_view rest(*path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty()) continue;
        auto clusters = platform::Text::graphemeClusters(part);
        // Both counts are in characters: "Photos.zelkolib" has 15, and dropping 9 leaves "Photos".
        // A component that is just ".zelkolib" has no name to give, so the search goes on to the
        // next one.
        if (clusters.size() <= 9 || !platform::Text::lowercased(part).ends_with(".zelkolib"))
            continue;
        clusters.resize(clusters.size() - 9);
        std::string name;
        for (const auto& cluster : clusters) name += cluster;
        return name;
    }
    return std::nullopt;
}

std::string BTZelkoLibrary::libraryNameFromDeviceName(std::string_view deviceName) {
    if (deviceName.starts_with(deviceNamePrefix)) deviceName.remove_prefix(deviceNamePrefix.size());
    return std::string(deviceName);
}

std::optional<std::string> BTZelkoLibrary::libraryName(
    const std::optional<std::string>& libraryName, const std::optional<std::string>& macPath,
    const std::optional<std::string>& fallback) {
    if (libraryName && !libraryName->empty()) return libraryName;
    // The parameter libraryName hides the function of that name, so the call must be qualified.
    if (auto fromPath = BTZelkoLibrary::libraryName(macPath)) return fromPath;
    if (fallback && !fallback->empty()) return fallback;
    return std::nullopt;
}

}  // namespace librarykit

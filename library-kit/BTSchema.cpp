/*
 * Sorts zone names into kinds by prefix and suffix, derives companion and shared zone names, and
 * splits paths.
 */
#include "library-kit/BTSchema.hpp"

#include "library-kit/BTAssetID.hpp"

namespace librarykit {

std::string BTSchema::proxiesZoneName(std::string_view zoneName) {
    // A name that already ends in the suffix comes back unchanged, so applying this twice adds it
    // once.
    if (isSharedFolderZoneName(zoneName) || isZelkoLibraryZoneName(zoneName) ||
        isProxiesZoneName(zoneName))
        return std::string(zoneName);
    return std::string(zoneName) + std::string(proxiesZoneSuffix);
}

bool BTSchema::isProxiesZoneName(std::string_view zoneName) {
    return zoneName.ends_with(proxiesZoneSuffix);
}

std::string BTSchema::sharedFolderZoneName(const platform::UUID& folderID) {
    return BTAssetID::recordName(sharedZonePrefix, folderID);
}

std::optional<platform::UUID> BTSchema::sharedFolderID(std::string_view zoneName) {
    return BTAssetID::uuid(zoneName, sharedZonePrefix);
}

bool BTSchema::isSharedFolderZoneName(std::string_view zoneName) {
    return sharedFolderID(zoneName).has_value();
}

bool BTSchema::isZelkoLibraryZoneName(std::string_view zoneName) {
    return zoneName.starts_with(zelkoLibraryZonePrefix);
}

std::vector<std::string> BTSchema::pathComponents(std::string_view path) {
    std::vector<std::string_view> pieces;
    pathComponentViews(path, pieces);
    return {pieces.begin(), pieces.end()};
}

// The views point into the caller's text, which must outlive them; pathComponents copies them into
// strings.
void BTSchema::pathComponentViews(std::string_view path, std::vector<std::string_view>& pieces) {
    pieces.clear();
    while (!path.empty()) {
        const auto slash = path.find(pathSeparator);
        // A slash at 0 marks an empty piece, so "/a//b/" yields "a" and "b".
        if (slash != 0) pieces.push_back(path.substr(0, slash));
        // Must precede remove_prefix: npos + 1 wraps to 0, and the loop would never end.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + pathSeparator.size());
    }
}

}  // namespace librarykit

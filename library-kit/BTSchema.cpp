#include "library-kit/BTSchema.hpp"

#include "library-kit/BTAssetID.hpp"

namespace librarykit {

std::string BTSchema::proxiesZoneName(std::string_view zoneName) {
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

}  // namespace librarykit

#include "library-kit/BTSchema.hpp"

#include "platform/UUID.hpp"

namespace librarykit {

bool BTSchema::isSharedFolderZoneName(std::string_view zoneName) {
    return zoneName.starts_with(sharedFolderZonePrefix) &&
           platform::UUID::parse(zoneName.substr(sharedFolderZonePrefix.size())).has_value();
}

}  // namespace librarykit

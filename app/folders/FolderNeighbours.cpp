/*
 * Derives the keys that group mirrored folders by device and by tree, from the device path, the
 * device ID and the zone name.
 */
#include "app/folders/FolderNeighbours.hpp"

#include <algorithm>

#include "library-kit/BTDevicePath.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Upper-casing makes roots that differ only in letter case give one key. A missing or unparsable
// path gives nothing, so callers fall through to their next source.
std::optional<std::string> deviceRootKey(const std::optional<std::string>& devicePath) {
    if (!devicePath) return std::nullopt;
    const auto parsed = librarykit::BTDevicePath::parse(*devicePath);
    if (!parsed) return std::nullopt;
    return "fennelcot:" + platform::Text::uppercased(parsed->rootID.string());
}

}  // namespace

std::string SharedFolderEntry::deviceKey() const {
    if (deviceID) return *deviceID;
    if (auto root = deviceRootKey(devicePath)) return *root;
    return zoneName;
}

// Prefers the root where deviceKey prefers the ID: an entry with device ID D and root R has the
// tree key "fennelcot:R" but the device key "D". The two are not interchangeable.
std::string SharedFolderEntry::treeKey() const {
    if (auto root = deviceRootKey(devicePath)) return *root;
    if (deviceID) return "device:" + *deviceID;
    return zoneName;
}

bool SharedFolderEntry::isTreeTop() const {
    if (devicePath) {
        const auto parsed = librarykit::BTDevicePath::parse(*devicePath);
        // An unparsable device path means false; the zone name is not consulted then.
        return parsed && parsed->subpath.empty();
    }
    return librarykit::BTSchema::sharedFolderID(zoneName) == folderID;
}

std::set<std::string> zelkoLibraryDeviceKeys(const std::vector<SharedFolderEntry>& entries) {
    std::set<std::string> keys;
    for (const auto& entry : entries) {
        if (!entry.isDeviceFolder()) continue;
        if (librarykit::BTZelkoLibrary::isZelkoFolder(entry.libraryID, entry.deviceName,
                                                       entry.devicePath))
            keys.insert(entry.deviceKey());
    }
    // Several folders of one device collapse into one key.
    return keys;
}

}  // namespace quillmarsh

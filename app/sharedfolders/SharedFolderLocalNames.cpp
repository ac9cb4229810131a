/*
 * Turns catalogue entries and received folder records into local directory names, holding no state
 * between calls, so each answer rests on the arguments and, where several entries qualify, on
 * their order. A new folder first gets a tree key from its device ID, device path or zone; the
 * entry anchoring that tree then lends its directory name as the prefix for the new folder's
 * remaining path. With no anchor, or a display path not below it, the folder gets a flat name
 * instead. Folders of a Zelko library skip the anchor and keep their whole display path. Device
 * directories are named separately, by grouping entries on their device key, and shareDeviceName
 * is the one function here that changes the list it is given.
 */
#include "app/sharedfolders/SharedFolderLocalNames.hpp"

#include <filesystem>
#include <set>

#include "app/sharedfolders/SharedFolderPaths.hpp"
#include "library-kit/BTDevicePath.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using librarykit::BTDevicePath;
using librarykit::BTSchema;
using librarykit::BTZelkoLibrary;

std::string upperUUID(const platform::UUID& id) { return platform::Text::uppercased(id.string()); }

// Text shorter than eight characters comes back whole, since substr from position 0 does not
// throw.
std::string first8(const std::string& text) { return text.substr(0, 8); }

std::string joinSanitised(const std::vector<std::string>& components, std::string prefix) {
    for (const auto& component : components) {
        // An empty prefix gets no separator, so the result never starts with a slash that this
        // function added. The prefix itself is used as given and is not sanitised again.
        if (!prefix.empty()) prefix += '/';
        prefix += SharedFolderPaths::sanitizedFolderName(component);
    }
    return prefix;
}

// The components of `path` after those of `base`; none when `base` does not lead it.
std::optional<std::vector<std::string>> relativeComponents(const std::vector<std::string>& path,
                                                           const std::vector<std::string>& base) {
    // This check also keeps path[i] within bounds in the loop below. Equal paths pass it and give
    // an empty list, which differs from none: the caller has to test for both.
    if (base.size() > path.size()) return std::nullopt;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!SharedFolderPaths::sameName(path[i], base[i])) return std::nullopt;
    return std::vector<std::string>(path.begin() + std::ptrdiff_t(base.size()), path.end());
}

}  // namespace

std::size_t SharedFolderLocalNames::depth(const std::string& path) {
    return BTSchema::pathComponents(path).size();
}

std::optional<std::string> SharedFolderLocalNames::zelkoLibraryName(const Folders& entries) {
    // Sources are tried over the whole group in turn, so a stored library name on the last entry
    // still beats a name derived from the first entry's device path. The root name of the
    // shallowest entry is the last resort; on equal depth the earlier entry is kept.
    for (const auto& entry : entries)
        if (entry.libraryName && !entry.libraryName->empty()) return entry.libraryName;
    for (const auto& entry : entries)
        if (auto name = BTZelkoLibrary::libraryName(entry.devicePath)) return name;
    const SharedFolderEntry* shallowest = nullptr;
    for (const auto& entry : entries)
        if (!shallowest || depth(entry.displayPath) < depth(shallowest->displayPath))
            shallowest = &entry;
    if (shallowest && !shallowest->rootName.empty()) return shallowest->rootName;
    return std::nullopt;
}

std::map<std::string, std::string> SharedFolderLocalNames::deviceDirectoryNames(
    const Folders& folders) {
    struct Device {
        std::string shortID;
        std::optional<std::string> label;
    };
    std::map<std::string, Device> devices;
    for (const auto& entry : folders) {
        if (!entry.isDeviceFolder()) continue;
        const std::string key = entry.deviceKey();
        auto [it, isNew] = devices.try_emplace(key);
        // The short identifier is settled by the first entry of a device and later entries leave
        // it alone. It comes from the device ID, else the root ID of a parsable device path, else
        // the folder's own ID, so it is set even for an entry with neither.
        if (isNew) {
            if (entry.deviceID && !entry.deviceID->empty())
                it->second.shortID = first8(*entry.deviceID);
            else if (const auto parsed = entry.devicePath ? BTDevicePath::parse(*entry.devicePath)
                                                          : std::nullopt)
                it->second.shortID = first8(upperUUID(parsed->rootID));
            else
                it->second.shortID = first8(upperUUID(entry.folderID));
        }
        // The first name that is not blank after trimming becomes the label; a blank one leaves
        // the place open for a later entry of the same device.
        if (!it->second.label && entry.deviceName) {
            const std::string trimmed = platform::Text::trimWhitespace(*entry.deviceName);
            if (!trimmed.empty()) it->second.label = SharedFolderPaths::sanitizedFolderName(trimmed);
        }
    }
    // Runs after the labels are gathered because a library name replaces the device's own label. A
    // name is found only for a group with entries, and those entries already created the device
    // above, so the lookup by key adds no device without a short identifier.
    for (const auto& key : zelkoLibraryDeviceKeys(folders)) {
        Folders group;
        for (const auto& entry : folders)
            if (entry.isDeviceFolder() && entry.deviceKey() == key) group.push_back(entry);
        if (const auto name = zelkoLibraryName(group))
            devices[key].label = SharedFolderPaths::sanitizedFolderName(
                std::string(BTZelkoLibrary::deviceNamePrefix) + *name);
    }
    std::map<std::string, std::string> base;
    std::map<std::string, int> uses;
    // Names are counted before any is handed out, so every holder of a clashing name gets its
    // identifier, not just the later ones. Two devices labelled "Studio" with identifiers 1A2B3C4D
    // and 9F8E7D6C become "Studio 1A2B3C4D" and "Studio 9F8E7D6C"; a lone "Studio" stays as it is.
    for (const auto& [key, device] : devices) {
        base[key] = device.label ? *device.label : "Device " + device.shortID;
        ++uses[base[key]];
    }
    std::map<std::string, std::string> names;
    for (const auto& [key, name] : base)
        names[key] = uses[name] > 1 ? name + " " + devices[key].shortID : name;
    return names;
}

std::string SharedFolderLocalNames::zelkoDirectoryName(const std::string& displayPath,
                                                       const std::string& displayName) {
    const auto components = BTSchema::pathComponents(displayPath);
    if (components.empty()) return SharedFolderPaths::sanitizedFolderName(displayName);
    return joinSanitised(components, "");
}

std::optional<std::size_t> SharedFolderLocalNames::treeAnchor(const Folders& folders,
                                                              const std::string& key) {
    std::optional<std::size_t> candidate;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].treeKey() != key) continue;
        if (!candidate) {
            candidate = i;
            continue;
        }
        // The comparison is strict, so entries that tie leave the earlier one in place.
        if (anchorsBefore(folders[i], folders[*candidate])) candidate = i;
    }
    return candidate;
}

bool SharedFolderLocalNames::anchorsBefore(const SharedFolderEntry& later,
                                           const SharedFolderEntry& held) {
    const bool heldTop = held.isTreeTop(), laterTop = later.isTreeTop();
    if (heldTop != laterTop) return laterTop;
    if (depth(later.displayPath) != depth(held.displayPath))
        return depth(later.displayPath) < depth(held.displayPath);
    return later.displayPath != held.displayPath && later.displayPath < held.displayPath;
}

std::optional<std::string> SharedFolderLocalNames::nestedDirectoryName(
    const std::string& displayPath, const SharedFolderEntry& anchor) {
    // With an anchor at "Photos/2023" stored in directory "Trips", the display path
    // "Photos/2023/Rome/Day 1" leaves "Rome" and "Day 1" and gives "Trips/Rome/Day 1", provided
    // sanitising leaves those names unchanged. The anchor's local name may thus differ from its
    // display path.
    const auto relative = relativeComponents(BTSchema::pathComponents(displayPath),
                                             BTSchema::pathComponents(anchor.displayPath));
    if (!relative || relative->empty()) return std::nullopt;
    return joinSanitised(*relative, anchor.directoryName);
}

std::string SharedFolderLocalNames::uniqueFlatDirectoryName(
    const Folders& folders, const std::string& displayName, const std::string& displayPath,
    const librarykit::BTFolderRecord& record, bool isDevice) {
    const std::string base =
        SharedFolderPaths::sanitizedFolderName(displayName.empty() ? displayPath : displayName);
    for (const auto& entry : folders) {
        // Device folders and shared folders live below different roots, so a name taken in the
        // other group is no clash. Within the group, a taken "Trips" gives "Trips-3F2A91C0" for a
        // record whose ID starts with those digits.
        if (entry.isDeviceFolder() != isDevice) continue;
        if (SharedFolderPaths::sameName(entry.directoryName, base))
            return base + "-" + first8(upperUUID(record.id));
    }
    return base;
}

std::string SharedFolderLocalNames::directoryNameForNewFolder(
    const Folders& folders, const librarykit::BTFolderRecord& record, const std::string& zoneName,
    const std::optional<std::string>& devicePath) {
    const auto flat = [&](bool isDevice) {
        return uniqueFlatDirectoryName(folders, record.displayName, record.displayPath, record,
                                       isDevice);
    };
    // The key built below has to match what treeKey() returns for the entries already in the
    // catalogue, or no anchor is found and the folder falls back to a flat name.
    std::string treeKey;
    bool isDevice = false;
    if (!record.deviceID.empty() && !devicePath) {
        // Either the record itself marks a Zelko folder or its device is already known to hold a
        // library; the second test keeps later folders of that device in the same layout.
        if (BTZelkoLibrary::isZelkoFolder(record) ||
            zelkoLibraryDeviceKeys(folders).contains(record.deviceID))
            return zelkoDirectoryName(record.displayPath, record.displayName);
        treeKey = "device:" + record.deviceID;
        isDevice = true;
    } else if (!record.deviceID.empty() &&
               (BTZelkoLibrary::isZelkoFolder(record) ||
                zelkoLibraryDeviceKeys(folders).contains(record.deviceID))) {
        return zelkoDirectoryName(record.displayPath, record.displayName);
    } else if (!devicePath) {
        const auto shareFolder = BTSchema::sharedFolderID(zoneName);
        // A zone that names no shared folder has no tree to join, and the shared folder itself is
        // the top of its tree, so both take a flat name.
        if (!shareFolder || *shareFolder == record.id) return flat(false);
        treeKey = zoneName;
    } else {
        const auto parsed = BTDevicePath::parse(*devicePath);
        // An empty subpath means the folder is the device root itself, which has nothing to nest
        // under.
        if (!parsed || parsed->subpath.empty()) return flat(true);
        treeKey = "fennelcot:" + upperUUID(parsed->rootID);
        isDevice = true;
    }
    // Only entries already in the list can anchor, so a folder named before any other of its tree
    // gets a flat name, which is why parents need to be applied before their children.
    const auto anchor = treeAnchor(folders, treeKey);
    if (!anchor) return flat(isDevice);
    if (auto nested = nestedDirectoryName(record.displayPath, folders[*anchor])) return *nested;
    return flat(isDevice);
}

void SharedFolderLocalNames::shareDeviceName(Folders& folders, std::size_t index) {
    if (index >= folders.size() || !folders[index].isDeviceFolder()) return;
    const std::string key = folders[index].deviceKey();
    // A name on this entry wins and overwrites those of its siblings; an entry without one takes
    // the first non-empty name found among them. An index out of range or a folder that is not a
    // device folder changes nothing.
    if (folders[index].deviceName && !folders[index].deviceName->empty()) {
        const std::string name = *folders[index].deviceName;
        for (auto& entry : folders)
            if (entry.isDeviceFolder() && entry.deviceKey() == key) entry.deviceName = name;
        return;
    }
    for (const auto& entry : folders)
        if (entry.isDeviceFolder() && entry.deviceKey() == key && entry.deviceName &&
            !entry.deviceName->empty()) {
            folders[index].deviceName = entry.deviceName;
            return;
        }
}

std::string SharedFolderLocalNames::placeholderExtension(const std::string& ownerFileName) {
    static const std::set<std::string> kept = {"tif", "tiff", "jpg", "jpeg", "jpe", "png", "heic", "heif"};
    // The extension arrives with its leading dot, which is removed before the lookup. Matching
    // ignores case but the owner's case is returned: "IMG_1.JPG" gives "JPG", while "IMG_1.CR3"
    // and a name without an extension give "heic".
    std::string extension = std::filesystem::path(ownerFileName).filename().extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (!kept.contains(platform::Text::lowercased(extension))) return "heic";
    return SharedFolderPaths::sanitizedFolderName(extension);
}

}  // namespace quillmarsh

// Where the local copies of one received tree lie: the folders of a tree are
// nested below the directory of the tree's anchor in the owner's layout, and
// a tree is marked as shown once its first preview is on disk. Runs on the
// participant service's work queue and changes the catalogue in memory; the
// batch saves it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class SharedFolderParticipantService;

struct TreeToSurface {
    platform::URL open;  // the tree root's local folder
    platform::URL pin;   // the mirrored root it lies in
    std::string name;
    bool fromDevice = false;
    bool operator==(const TreeToSurface&) const = default;
};

// A device's directory that its folders left for a new name.
struct MovedDeviceDirectory {
    platform::URL from, to;
    bool operator==(const MovedDeviceDirectory&) const = default;
};

// A device whose folders show for the first time.
struct DeviceToSurface {
    platform::URL pin;  // its directory below "From My Devices"
    std::string name;
    bool operator==(const DeviceToSurface&) const = default;
};

class SharedFolderPlacement {
public:
    explicit SharedFolderPlacement(SharedFolderParticipantService& service) : service_(service) {}

    // Nests the tree's members below its anchor, parents first; true when a
    // member's folder moved or took a new name.
    bool arrangeTree(const std::string& key);
    // Moves every device folder into the directory named after its device;
    // answers whether a folder's device directory changed, and the device
    // directories that were left.
    std::pair<bool, std::vector<MovedDeviceDirectory>> alignDeviceDirectories();
    // Lays the folders of Zelko libraries out in their libraries' own
    // layout, merging into a folder that is already there; true when a
    // folder took a new name.
    bool alignZelkoLibraryLayout();
    // The trees shown for the first time, by key; records them as shown.
    std::vector<TreeToSurface> treesToSurface();
    // Once per catalogue: placeholders take names after the owner's files,
    // and originals already in place are adopted; false when done before.
    bool alignLocalNamesWithOriginals();
    // The devices with a downloaded preview that were never shown (Zelko
    // libraries are recorded but not shown); records them as shown.
    std::vector<DeviceToSurface> devicesToSurface();
    static void logSurfacedDevices(const std::vector<DeviceToSurface>& devices,
                                   const std::vector<MovedDeviceDirectory>& moved);

private:
    SharedFolderParticipantService& service_;
};

}  // namespace quillmarsh

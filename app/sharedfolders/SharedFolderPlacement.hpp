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

private:
    SharedFolderParticipantService& service_;
};

}  // namespace quillmarsh

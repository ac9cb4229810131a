// Where each mirrored folder lives below its root, worked out from the
// catalogue alone: device directory names, Zelko library layouts, the anchor
// of each tree, nested and flat names and the name of a new folder. Every
// component produced is a sanitised name. Pure functions over the catalogue's
// folder list; the participant service calls them on its work queue.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "library-kit/BTFolderRecord.hpp"

namespace quillmarsh {

struct SharedFolderLocalNames {
    using Folders = std::vector<SharedFolderEntry>;

    // Device key → directory name below "From My Devices", for every device
    // of the catalogue's device folders; clashing names get " " and the
    // device's 8-character short identifier.
    static std::map<std::string, std::string> deviceDirectoryNames(const Folders& folders);
    // The name of a group of entries forming one Zelko library, if any.
    static std::optional<std::string> zelkoLibraryName(const Folders& entries);
    // The display path's components, each sanitised, joined by "/"; the
    // sanitised display name when the path has none.
    static std::string zelkoDirectoryName(const std::string& displayPath,
                                          const std::string& displayName);
    // Whether `later` anchors its tree rather than `held`: a tree top before
    // others, then fewer display-path components, then the smaller path.
    static bool anchorsBefore(const SharedFolderEntry& later, const SharedFolderEntry& held);
    // The index of the entry that anchors the tree with this key.
    static std::optional<std::size_t> treeAnchor(const Folders& folders, const std::string& key);
    // The anchor's directory name followed by the sanitised components of
    // `displayPath` below the anchor's display path; none unless strictly below.
    static std::optional<std::string> nestedDirectoryName(const std::string& displayPath,
                                                          const SharedFolderEntry& anchor);
    // A one-component name, unique among the directory names of the folders
    // of the same root (device folders, or shared folders).
    static std::string uniqueFlatDirectoryName(const Folders& folders, const std::string& displayName,
                                               const std::string& displayPath,
                                               const librarykit::BTFolderRecord& record,
                                               bool isDevice);
    // The directory name of a folder seen for the first time.
    static std::string directoryNameForNewFolder(const Folders& folders,
                                                 const librarykit::BTFolderRecord& record,
                                                 const std::string& zoneName,
                                                 const std::optional<std::string>& devicePath);
    // Aligns the device name of the device folders sharing the entry's device key.
    static void shareDeviceName(Folders& folders, std::size_t index);

    // The extension a placeholder of the owner's file takes: the owner's
    // (sanitised, in its case) when it is a kept image extension, else "heic".
    static std::string placeholderExtension(const std::string& ownerFileName);

    // Number of "/"-separated non-empty components.
    static std::size_t depth(const std::string& path);
};

}  // namespace quillmarsh

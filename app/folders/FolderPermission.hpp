// Remembered folders and the file-system tests that go with counted access:
// stored folder records (path plus bookmark) in the defaults, asking the user
// to grant a folder again, and tests for readability, external volumes and
// the program's own data folders.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/URL.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

struct StoredFolderRecord {
    std::string path;
    std::optional<platform::Data> bookmark;
};

// Reads a record stored under `key`: the dictionary form {"path", "bookmark"}
// or the older plain-path string.
std::optional<StoredFolderRecord> storedBookmarkData(const std::string& key);
// Writes the dictionary form for `url` under `key` (path only when no
// bookmark could be made).
void storeFolderBookmark(const platform::URL& url, const std::string& key);
// The stored folder as a URL; acquired through BTSecurityScope when its
// bookmark resolved; a stale bookmark is rewritten.
std::optional<platform::URL> resolveStoredFolder(const std::string& key);

// The dialog that lets the user pick a folder again; the window layer installs one.
class FolderPermissionPanel {
public:
    struct Request {
        platform::URL directory;  // where the panel opens
        std::string message;
        std::string prompt;
    };
    virtual ~FolderPermissionPanel() = default;
    // Modal; the chosen folder, or nothing when cancelled.
    virtual std::optional<platform::URL> run(const Request& request) = 0;
};
void setFolderPermissionPanel(std::shared_ptr<FolderPermissionPanel> panel);
bool hasFolderPermissionPanel();

// Asks the user (main thread only) to grant `url`'s folder again; the chosen
// URL may be a parent of the asked one. Records the path in permissionAskedPaths().
std::optional<platform::URL> requestFolderPermission(
    const platform::URL& url, const std::optional<std::string>& defaultsKey = std::nullopt);
// Standardized paths asked about during this launch (main thread).
const std::set<std::string>& permissionAskedPaths();

// Exists and can be read (a folder: can be listed).
bool isExistingDirectory(const platform::URL& url);
// The root of the external volume the URL lies on ("/Volumes/Disk",
// "/media/ann/Card" …), or nothing.
std::optional<std::string> isOnMountedVolume(const platform::URL& url);
// Whether the path is the root of a mounted volume.
bool volumeResourceValues(const std::string& path);
// Whether the URL is, or lies inside, one of ownDataFolderPaths(); compared
// with symbolic links resolved.
bool isOwnDataFolder(const platform::URL& url);
// The data folder and the cache folder of the program.
std::vector<std::string> ownDataFolderPaths();

}  // namespace quillmarsh

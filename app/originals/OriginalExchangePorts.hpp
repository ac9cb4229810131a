// What the exchange of originals asks of the program around it: the cloud
// container, the sync store, the catalogue of mirrored folders and the file
// installs. Subsystems above this folder in the layer order fill it at
// launch; tests fill it with their own. An empty function means the neighbour
// is absent and is answered as "none". Each function may be called from any
// thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/folders/FolderNeighbours.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace platform::cloud {
class Container;
}

namespace quillmarsh {

struct OriginalExchangePorts {
    using FolderRow = librarykit::BTSyncStoreLite::FolderRow;
    using AssetRow = librarykit::BTSyncStoreLite::AssetRow;
    using Install = std::function<std::expected<void, std::string>(
        const std::filesystem::path& from, const std::filesystem::path& root,
        const std::filesystem::path& relativeName)>;

    // The program's cloud container when its entitlements name it; none otherwise.
    std::function<std::shared_ptr<platform::cloud::Container>()> container;

    // The sync store; a store error is answered as none.
    std::function<std::optional<platform::UUID>()> deviceUUID;
    std::function<std::optional<AssetRow>(const platform::UUID&)> asset;
    // The photo `name` of the folder at `folderPath`.
    std::function<std::optional<AssetRow>(const std::string& folderPath, const std::string& name)>
        assetInFolder;
    std::function<std::optional<FolderRow>(const std::string& macPath)> folderAt;
    std::function<std::optional<FolderRow>(const platform::UUID&)> folderWithID;
    std::function<std::vector<FolderRow>(const std::string& zoneName)> foldersInZone;
    // Folder ID to zone name, for the folders outside the library zone.
    std::function<std::map<platform::UUID, std::string>()> folderZoneNames;

    // The catalogue of mirrored folders.
    std::function<std::optional<SharedFolderEntry>(const platform::URL&)> mirroredEntryContaining;
    std::function<std::optional<SharedFolderEntry>(const platform::UUID&)> mirroredEntryHolding;
    std::function<std::optional<platform::UUID>(const platform::URL&)> mirroredAssetID;
    std::function<std::optional<std::string>(const std::string& zoneName)> mirroredDisplayName;
    // Puts a staged original in place of a mirrored photo's preview; runs
    // synchronously on the catalogue's own queue, which never waits for the
    // exchange. The installed file, or none (the catalogue logged why).
    std::function<std::optional<platform::URL>(const platform::UUID&, const platform::URL&)>
        installMirroredOriginal;
    // Puts a copy of `from` at `relativeName` below `root` in one rename,
    // never outside `root`; the failure's description.
    Install installFile;

    // This computer's name as the desktop shows it.
    std::function<std::optional<std::string>()> computerName;
    // The private folder that holds the staging folders of received payloads.
    std::filesystem::path stagingRoot;
    // The session log (the buffered logger when empty).
    std::function<void(const std::string&)> log;
};

}  // namespace quillmarsh

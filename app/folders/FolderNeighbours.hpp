// What the folder manager asks of the services that sit above it in the layer
// order (shared folders, the offline shadow, sync, the sidebar's previews):
// small interfaces those services implement, and the value types they answer
// with. The application shell hands the implementations to the folder manager
// at launch; a null one means the neighbour is absent. Threads as each says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

// One photo of a mirrored folder, as the catalogue of mirrored folders keeps it.
struct SharedFolderAssetEntry {
    std::string fileName;   // the owner's file name
    std::string localName;  // the local file in the entry's folder
    std::string xmpDigest;  // of the sidecar last installed or sent; empty before
    std::optional<std::string> changeTag;
    bool hasProxy = false;
    bool proxyDownloaded = false;            // a picture was written to the local file
    std::optional<std::string> localSource;  // "thumb", "proxy" or "original"
    std::optional<std::string> maskDigest;
    std::optional<platform::Date> fileModifiedAt;
    std::optional<std::int64_t> byteSize;

    bool operator==(const SharedFolderAssetEntry&) const = default;
};

// One mirrored folder: shared with the user, or uploaded from one of the
// user's other devices (it has a device path or a device ID). The last three
// members are worked out from the others whenever the service publishes its
// catalogue; the catalogue file never holds them.
struct SharedFolderEntry {
    std::optional<std::string> libraryID;  // the Zelko library the folder belongs to
    platform::UUID folderID;
    std::string zoneName;
    std::string displayName;
    std::string displayPath;
    std::string rootName;
    std::optional<std::string> ownerDisplayName;
    bool canEdit = true;
    std::size_t assetCount = 0;              // photos listed
    std::size_t downloadedPreviewCount = 0;  // of those, previews on this computer
    std::optional<std::string> devicePath;   // "fennelcot://ROOT/…"
    std::optional<std::string> deviceID;
    std::optional<std::string> deviceName;
    std::optional<int> declaredPhotoCount;
    std::optional<std::int64_t> declaredTotalBytes;
    std::optional<bool> dismissed;
    platform::URL localURL;  // the local preview copy
    std::string ownerName;   // the owner of the zone's identifier
    // The local folder below its root (or its device directory): one or more
    // sanitised components joined by "/".
    std::string directoryName;
    bool permissionKnown = false;
    std::optional<std::string> shareRecordName;
    std::map<std::string, SharedFolderAssetEntry> assets;  // by upper-case asset UUID
    std::optional<std::string> deviceDirectory;            // below "From My Devices"
    std::optional<std::string> libraryName;
    std::optional<bool> isFavorite;

    bool isDeviceFolder() const { return devicePath || deviceID; }
    // The device it came from: the device ID, else "fennelcot:" and the device
    // path's root in upper case, else the zone.
    std::string deviceKey() const;
    // The tree it belongs to (what hides it from the sidebar): "fennelcot:"
    // and the root, else "device:" and the device ID, else the zone.
    std::string treeKey() const;
    // The top folder of its tree: a device path with an empty subpath, or,
    // without a device path, the folder that the zone's name names.
    bool isTreeTop() const;

    bool operator==(const SharedFolderEntry&) const = default;
};

// The device keys of the entries that belong to a Zelko library (a library
// ID, a "Zelko — " device name, or a device path with a ".zelkolib" folder).
std::set<std::string> zelkoLibraryDeviceKeys(const std::vector<SharedFolderEntry>& entries);

// Posted on the main queue, without sender or payload, when the mirrored
// folders or their photos changed.
struct SharedFoldersChanged {
    static constexpr std::string_view name = "BTSharedFoldersChanged";
};

// The mirrored trees of shared folders. Any thread.
class MirroredFolders {
public:
    // A file the catalogue announces that has not arrived yet.
    struct PendingMirroredFile {
        platform::URL url;  // where it will be
        std::string fileName;
        std::optional<platform::Date> modifiedAt;
        std::optional<std::int64_t> byteSize;
    };

    // A Zelko library mirrored from one of the user's devices.
    struct ZelkoLibrary {
        std::string id;  // what collection records name as their device identifier
        std::string name;
        std::optional<std::string> machineName;
        std::vector<SharedFolderEntry> folders;
        platform::URL directoryURL;  // the folder of its preview copies
        int readyCount = 0;
        int totalCount = 0;
        std::optional<int> declaredPhotoCount;
        std::optional<std::int64_t> declaredBytes;

        bool operator==(const ZelkoLibrary&) const = default;
    };

    // The favourite folders of one of the user's devices that holds no Zelko library.
    struct DeviceFavorites {
        std::string id;  // the device key
        std::string name;
        std::vector<SharedFolderEntry> folders;
        bool operator==(const DeviceFavorites&) const = default;
    };

    virtual ~MirroredFolders() = default;
    // Whether the URL lies inside one of the mirrored trees.
    virtual bool isMirroredURL(const platform::URL& url) const = 0;
    // The files announced for a mirrored folder that have not arrived yet.
    virtual std::vector<PendingMirroredFile> pendingFiles(const platform::URL& folder) const = 0;
    // Brings a device folder of "From My Devices" up to date when it lacks photos.
    virtual void folderOpening(const platform::URL& folder) = 0;
    virtual std::vector<ZelkoLibrary> zelkoLibraries() const = 0;
    // One entry per asset: the downloaded preview copy's URL, or nothing.
    virtual std::vector<std::optional<platform::URL>> mirroredFileURLs(
        const std::vector<platform::UUID>& assetIDs) const = 0;
};

using ZelkoLibrary = MirroredFolders::ZelkoLibrary;
using DeviceFavorites = MirroredFolders::DeviceFavorites;

// Posted on the default centre, without payload, when the recorded folders of
// unplugged disks were loaded and when they were reconciled.
struct OfflineDiskShadowDidLoad {
    static constexpr std::string_view name = "OfflineDiskShadowDidLoad";
};
struct OfflineDiskShadowDidReconcile {
    static constexpr std::string_view name = "OfflineDiskShadowDidReconcile";
};

// The recorded folders of unplugged external disks. Any thread.
class OfflineListings {
public:
    struct ShadowFile {
        platform::URL url;
        platform::Date modificationDate;
        bool hasSidecar = false;
    };
    // A folder as last listed: subfolders sorted by name, then the image files.
    struct Listing {
        std::vector<platform::URL> subfolders;
        std::vector<ShadowFile> files;
    };

    virtual ~OfflineListings() = default;
    // The recorded listing of the folder, or nothing when none was recorded.
    virtual std::optional<Listing> offlineListing(const platform::URL& folder) const = 0;
    // The volume at `mountPath` is back: it no longer counts as missing. When
    // it was known under another mount point, records the new one and gives
    // the old one.
    virtual std::optional<std::string> volumeDidMount(const std::string& mountPath) = 0;
    // Writes back what was edited while the volume was unplugged, on the
    // shadow's queue, then calls `completion` on the main queue.
    virtual void reconcileVolume(const std::string& mountPath, std::function<void()> completion) = 0;
    // Lists again, on the walk queue, those of the folders whose volume is mounted.
    virtual void trackExternalFolders(const std::vector<platform::URL>& folders) = 0;
    // When a known volume had `mountPath`, marks it missing and gives true.
    virtual bool volumeDidUnmount(const std::string& mountPath) = 0;
};

// What library sync is told about favourites and disks. Main thread.
class FavoriteSync {
public:
    virtual ~FavoriteSync() = default;
    virtual void favoriteAdded(const platform::URL& favorite) = 0;
    virtual void favoriteRemoved(const platform::URL& favorite) = 0;
    virtual void diskConnected(const std::string& mountPath) = 0;
};

// The sidebar's preview of each favourite. Main thread.
class FavoritePreviews {
public:
    virtual ~FavoritePreviews() = default;
    virtual void requestPreview(const platform::URL& favorite, bool force) = 0;
    virtual void forgetPreview(const platform::URL& favorite) = 0;
};

// The sidebar's previews of the open folder's subfolders. Main thread.
class SubfolderPreviews {
public:
    virtual ~SubfolderPreviews() = default;
    // Crawls `root` in the background, `depth` levels, at most `folderLimit` folders.
    virtual void scheduleCrawl(const platform::URL& root, int depth, int folderLimit) = 0;
    // Stops a running crawl.
    virtual void cancelCrawl() = 0;
};

// Published by the folder manager on the main thread each time a listing of
// the open folder is published; its followers run synchronously, in the order
// they subscribed.
struct FolderListed {
    platform::URL folder;
    std::vector<BrowserItem> items;      // the whole listing, remote placeholders included
    std::vector<BrowserItem> visible;    // the listing without remote placeholders
    std::vector<ImageFile> localImages;  // its images, remote placeholders left out
    bool includesSubfolders = false;     // listed recursively
    bool isFavorite = false;             // the folder is a favourite itself
};

}  // namespace quillmarsh

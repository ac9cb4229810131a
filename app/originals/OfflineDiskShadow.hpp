// The shadow of external disks: for each external volume (keyed by its UUID,
// else by its name) the folders listed while it was mounted, with their image
// files' facts and copies of their sidecars, so that they can still be shown
// while it is unplugged. One index per volume is kept in memory under one lock
// and stored as "index.json" in the volume's folder below "OfflineDisks".
// Any thread; file work runs on the shadow's queues, never under the lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace platform {
class Volumes;
}

namespace quillmarsh {

class OfflineDiskShadow : public OfflineListings {
public:
    // One image file as recorded. Times are seconds since 1970.
    struct FileEntry {
        std::string name;
        double mtime = 0;
        std::int64_t size = 0;  // 0 when the file system gave none
        std::optional<std::string> sidecarName;
        std::optional<std::string> sidecarDigest;  // of the copy's packet text
        std::optional<double> sidecarMtime;
        std::optional<std::int64_t> sidecarSize;
        std::optional<int> exifOrientation;  // 1 to 8
        bool operator==(const FileEntry&) const = default;
    };
    struct FolderEntry {
        std::vector<std::string> subfolders;  // names, sorted
        std::vector<FileEntry> files;         // in listing order
        double updatedAt = 0;
        std::optional<double> dirMtime;
        bool operator==(const FolderEntry&) const = default;
    };
    // The picture of one volume. Folders and pending edits are named by their
    // path below the mount point ("" is the mount point itself).
    struct Index {
        std::string volumeUUID;  // the volume key
        std::string volumeName;
        std::string mountPoint;
        std::vector<std::string> previousMountPoints;  // oldest first
        std::vector<std::string> rekeyedFolders;
        std::vector<std::string> pendingOfflineEdits;
        std::map<std::string, FolderEntry> folders;
        bool operator==(const Index&) const = default;
    };
    // The develop state served for an image of an unplugged volume and the
    // cache-name suffix of its levels.
    struct ServedTransform {
        XMPTransformState state;
        std::optional<std::string> suffix;
    };

    // What the walk waits on between listings (the background governor, the
    // thumbnail scheduler, the image cache) and how it sleeps.
    struct Pacing {
        std::function<std::optional<double>()> backgroundDelay;
        std::function<std::optional<double>()> backgroundPause;
        std::function<bool()> cacheBusy;
        std::function<bool()> tryAcquireSlot;
        std::function<void()> releaseSlot;
        std::function<void(double seconds)> sleep;
        static Pacing standard();
    };
    // One rendering of an image that the image cache holds: the suffix of its
    // file names ("" for the plain one) and the state it was made from.
    struct CachedVariant {
        std::string suffix;
        XMPTransformState state;
    };
    using NeutralRenderer =
        std::function<std::expected<platform::URL, std::string>(const platform::URL& image)>;
    // What the shadow asks of the rest of the program.
    struct Ports {
        // The image cache's renderings of an image, newest first.
        std::function<std::vector<CachedVariant>(const platform::URL&)> cachedVariants;
        // The image's sidecar metadata as the sidecar layer reads it (for an
        // offline image: the shadow's copy, through the redirect).
        std::function<std::optional<XMPMetadata>(const platform::URL&)> sidecarMetadata;
        // Moves an image's cached levels from an old path to its new one.
        std::function<void(const platform::URL& from, const platform::URL& to)> rekeyCache;
        // Keeps an offline edit that lost to a newer disk sidecar as a version
        // of the image's edit history.
        std::function<void(const platform::URL& image, const std::string& text)> recordHistory;
        // A sidecar the shadow wrote, for library sync or a shared folder's
        // owner; on the main queue. Set by the program.
        std::function<void(const platform::URL& image)> noteSidecarChanged;
        // The file of the image cache's valid neutral render of an image at
        // that long edge.
        std::function<std::optional<platform::URL>(const platform::URL&, int longEdge)>
            neutralRenderInfo;
        // Makes sure the image cache holds the image's neutral render (at once
        // when a valid one is there); the reason when it gives none. On the
        // caller's queue, for seconds. Set by the program.
        NeutralRenderer ensureNeutralRender;
        static Ports standard();
    };
    struct Options {
        std::filesystem::path root;                  // the "OfflineDisks" folder
        std::shared_ptr<const platform::Volumes> volumes;  // the shared table when null
        std::optional<Pacing> pacing;                // the standard pacing when none
        std::optional<Ports> ports;                  // the standard ports when none
    };

    static constexpr std::size_t createdDirectoriesLimit = 4096;
    // Paths already reported by noteUnknownOrientation are forgotten once more
    // than this many are held.
    static constexpr std::size_t loggedOrientationLimit = 4096;
    static constexpr std::size_t servedMemoLimit = 20000;
    static constexpr double saveDelay = 2.0;
    static constexpr int listingsPerSlotGrant = 10;
    static constexpr double slotWaitLimit = 120;
    static constexpr std::string_view walkSourcePath = "Quillmarsh/OfflineDiskShadow";

    OfflineDiskShadow();
    explicit OfflineDiskShadow(Options options);
    ~OfflineDiskShadow() override;
    OfflineDiskShadow(const OfflineDiskShadow&) = delete;
    OfflineDiskShadow& operator=(const OfflineDiskShadow&) = delete;

    static OfflineDiskShadow& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    // "OfflineDisks" in the program's data folder.
    static std::filesystem::path defaultRoot();

    // Loading and saving.
    // Loads the stored indexes on the I/O queue, then posts
    // OfflineDiskShadowDidLoad on the main queue; returns at once.
    virtual void start();
    void loadIndexes();
    // Writes the index of every changed volume now.
    void saveDirtyIndexes();
    // Saves the changed indexes saveDelay seconds after the first request.
    void scheduleSave();
    void ensureDirectory(const std::filesystem::path& folder);
    // The volume's UUID, else "name-" and the mount point's last component.
    std::string volumeKey(const std::string& mountPoint) const;
    static std::string encode(const Index& index);
    // None when a required key is missing or a value has the wrong type.
    static std::optional<Index> decode(std::string_view json);

    // Volumes coming and going.
    void trackExternalFolders(const std::vector<platform::URL>& folders) override;
    std::optional<std::string> volumeDidMount(const std::string& mountPath) override;
    bool volumeDidUnmount(const std::string& mountPath) override;
    void reconcileVolume(const std::string& mountPath, std::function<void()> completion) override;
    void refreshMissing();
    // Whether the path is or lies below the mount point of a known volume
    // that is not mounted now.
    bool isOffline(const std::string& path) const;
    std::optional<std::string> offlineRoot(const std::string& path) const;
    // The key of an index whose mount point is that path; of the latest
    // recorded one when several share it.
    std::optional<std::string> volumeKeyForMountPoint(const std::string& mountPoint) const;
    // Records the folder's direct subfolders and image files when it lies on a
    // mounted external volume; does nothing for other folders.
    virtual void noteListing(const platform::URL& folder, const std::vector<BrowserItem>& items);
    // Re-keys the folder's cached levels once after its volume moved.
    virtual void rekeyIfMoved(const platform::URL& folder);

    // Recording, from the walk and from fresh listings.
    void recordFolder(const std::string& volumeKey, const std::string& mountPoint,
                      const std::string& relativePath, std::vector<std::string> subfolders,
                      const std::vector<platform::URL>& files, std::optional<double> dirMtime);
    std::optional<FolderEntry> folderEntry(const std::string& volumeKey,
                                           const std::string& relativePath) const;
    std::map<std::string, FileEntry> fileEntriesByName(const std::string& volumeKey,
                                                       const std::string& relativePath) const;
    std::optional<FileEntry> fileEntry(const std::string& volumeKey,
                                       const std::string& relativePath,
                                       const std::string& name) const;
    bool hasPendingOfflineEdit(const std::string& volumeKey, const std::string& relativePath,
                               const std::string& name) const;
    // The file's own EXIF orientation, 1 to 8.
    static std::optional<int> exifOrientation(const platform::URL& file);
    // The folder of the sidecar copies of a folder of the volume.
    std::filesystem::path shadowSidecarFolder(const std::string& volumeKey,
                                              const std::string& relativePath) const;
    // A copy of the stored index of a volume (tests, reconciliation).
    std::optional<Index> index(const std::string& volumeKey) const;

    // Serving the files of unplugged volumes.
    std::optional<Listing> offlineListing(const platform::URL& folder) const override;
    // The recorded entry of a file of an unplugged volume; none otherwise.
    virtual std::optional<FileEntry> fileEntry(const platform::URL& imageURL) const;
    // Logs once per path (until more than loggedOrientationLimit paths are
    // held) that the shadow holds no EXIF orientation for the file.
    virtual void noteUnknownOrientation(const platform::URL& imageURL);
    // The state and level-name suffix the image cache shows an image of an
    // unplugged volume with: the cached rendering that matches its sidecar,
    // else its newest developed one, else its newest one. Memoised.
    virtual std::optional<ServedTransform> servedTransform(const platform::URL& imageURL) const;
    void forgetServedTransform(const platform::URL& imageURL);
    // The shadow's copy of the sidecar of an image of an unplugged volume,
    // where its reads and writes go while the disk is away.
    virtual std::optional<platform::URL> shadowSidecarURL(const platform::URL& imageURL,
                                                          bool createDirectory = true) const;
    std::string shadowSidecarName(const std::string& volumeKey, const std::string& relativePath,
                                  const platform::URL& imageURL) const;
    // After an attempt to write the image's sidecar: an edit of an image of
    // an unplugged volume is kept for writing back when the disk returns.
    virtual void sidecarWritten(const platform::URL& imageURL);
    // sidecarWritten's bookkeeping, on the I/O queue. When the disk came back
    // before it ran, the edit is kept under the volume now mounted there and
    // reconciled at once.
    void recordOfflineSidecarWrite(const platform::URL& imageURL);
    // Where a sidecar the shadow wrote is reported (library sync, a shared
    // folder's owner); the program sets it once those exist.
    void setSidecarChangeNote(std::function<void(const platform::URL&)> note);
    bool hasSidecarChangeNote() const;
    // Changes (or creates) the file's entry of a recorded folder.
    void updateFileEntry(const platform::URL& fileURL, const std::function<void(FileEntry&)>& change);
    void recordPendingOfflineEdit(const platform::URL& imageURL);

    // Neutral renders of the images of external volumes, made one at a time
    // in the background while the volume is mounted, for the editor to open
    // once it is unplugged.
    static constexpr int neutralLongEdge = 2048;
    static constexpr std::size_t neutralPendingLimit = 2000;
    static constexpr double neutralPollInterval = 1.0;  // while the governor says wait
    static constexpr double neutralSlotHold = 0.2;      // after each render, slot held
    // For a file of an unplugged volume, its valid cached neutral render.
    virtual std::optional<platform::URL> neutralRender(const platform::URL& imageURL) const;
    // Queues the images of a recorded folder (its path below the mount point)
    // that have no valid neutral render, and starts the pump.
    void queueNeutralRenders(const std::vector<platform::URL>& files, const std::string& folder);
    void startNeutralPump();
    // Renders the waiting images one after another; on the neutral queue.
    void runNeutralPump();
    void setNeutralRenderer(NeutralRenderer renderer);
    bool hasNeutralRenderer() const;
    std::vector<platform::URL> neutralPendingForTesting() const;

    // Drains the shadow's queues (tests).
    void waitForWorkForTesting() const;

private:
    struct State;
    enum class Turn { go, stop };
    explicit OfflineDiskShadow(std::shared_ptr<State> state);

    const platform::Volumes& volumes() const;
    std::optional<std::string> mountedExternalRoot(const std::string& path) const;
    static void walk(const std::weak_ptr<State>& weak, std::uint64_t generation,
                     const std::vector<std::string>& roots);
    static void recordFolder(State& state, const std::string& volumeKey,
                             const std::string& mountPoint, const std::string& relativePath,
                             std::vector<std::string> subfolders,
                             const std::vector<platform::URL>& files,
                             std::optional<double> dirMtime);
    static Turn waitForWalkTurn(State& state, int& listedSinceGrant, bool& holdsSlot,
                                std::uint64_t generation);
    static void scheduleSave(State& state);
    static void saveDirtyIndexes(State& state);
    static void ensureDirectory(State& state, const std::filesystem::path& folder);
    // Where the shadow keeps a file: its volume's mount point and key, its
    // folder's relative path and its name. With `mountedToo`, a file of a
    // volume that is plugged in is placed under the mounted volume's key.
    struct Place {
        std::string root, key, relative, name;
        bool offline = false;
    };
    std::optional<Place> place(const platform::URL& fileURL, bool mountedToo) const;
    // A folder of a mounted external volume, without a name.
    std::optional<Place> mountedFolder(const platform::URL& folder) const;
    // The image's sidecar on its volume, when it is an ".xmp" in any case.
    static std::optional<platform::URL> volumeSidecar(const platform::URL& imageURL);
    // Copies the sidecar into `copies` and sets the entry's four sidecar facts
    // from the copy read back; false, changing nothing, when that fails.
    static void noteSidecarChanged(State& state, const platform::URL& imageURL);
    static bool copySidecar(State& state, const std::filesystem::path& copies,
                            const platform::URL& sidecar, FileEntry& entry);
    void reconcile(const std::string& mountPoint);
    void refreshSidecarCopy(const std::string& volumeKey, const std::string& relativePath,
                            const std::string& name, const platform::URL& imageURL);
    void rekeyThumbnails(const std::vector<std::string>& previousMountPoints,
                         const std::string& relativePath, const std::vector<FileEntry>& files,
                         const platform::URL& folderURL, const std::string& volumeKey);

    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh

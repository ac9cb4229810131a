// The shadow of external disks: for each external volume (keyed by its UUID,
// else by its name) the folders listed while it was mounted, so that they can
// still be shown while it is unplugged. State under one lock, any thread; the
// walk and the mount work run on the shadow's own queues. Dates are wall time.
#pragma once

#include <cstdint>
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
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class OfflineDiskShadow : public OfflineListings {
public:
    // What the shadow recorded of one image file.
    struct FileEntry {
        std::string name;
        double mtime = 0;                    // seconds since 1970
        std::int64_t size = 0;               // bytes; 0 when the file system gave none
        std::optional<int> exifOrientation;  // 1 to 8; none when not read
        bool operator==(const FileEntry&) const = default;
    };
    // The develop state served for an image of an unplugged volume and the
    // cache-name suffix of its levels.
    struct ServedTransform {
        XMPTransformState state;
        std::optional<std::string> suffix;
    };

    // Paths already reported by logUnrecordedOrientation are forgotten once
    // more than this many are held.
    static constexpr std::size_t loggedOrientationLimit = 4096;

    OfflineDiskShadow();
    ~OfflineDiskShadow() override;
    OfflineDiskShadow(const OfflineDiskShadow&) = delete;
    OfflineDiskShadow& operator=(const OfflineDiskShadow&) = delete;

    static OfflineDiskShadow& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Records the folder's direct subfolders and image files when it lies on a
    // mounted external volume; does nothing for other folders.
    virtual void recordListing(const platform::URL& folder, const std::vector<BrowserItem>& items);
    // Marks a folder on a mounted external volume as browsed now.
    virtual void noteBrowsed(const platform::URL& folder);
    std::optional<Listing> listing(const platform::URL& folder) const override;
    std::optional<std::string> volumeDidMount(const std::string& mountPath) override;
    void handleMount(const std::string& mountPath, std::function<void()> completion) override;
    void trackExternalFolders(const std::vector<platform::URL>& folders) override;
    bool volumeDidUnmount(const std::string& mountPath) override;

    // Whether the path lies at or below a mount point marked missing.
    bool isOffline(const std::string& path) const;

    // Loads the stored indexes on the shadow's queue, then posts
    // OfflineDiskShadowDidLoad on the main queue; returns at once.
    virtual void start();
    // The recorded entry of a file of an unplugged volume; none otherwise.
    virtual std::optional<FileEntry> entry(const platform::URL& imageURL) const;
    // Logs once per path (until more than loggedOrientationLimit paths are
    // held) that the shadow holds no EXIF orientation for the file.
    virtual void logUnrecordedOrientation(const platform::URL& imageURL);
    // The state served to the image cache for an image of an unplugged volume.
    // None until the shadow serves develop states.
    virtual std::optional<ServedTransform> transformState(const platform::URL& imageURL) const;
    // The shadow's copy of the image's sidecar. None until the shadow keeps
    // sidecar copies (and carries offline edits back to the disk).
    virtual std::optional<platform::URL> sidecarURL(const platform::URL& imageURL) const;
    // After an attempt to write the image's sidecar. Records nothing until the
    // shadow keeps sidecar copies.
    virtual void noteSidecarWritten(const platform::URL& imageURL);

    // Drains the shadow's queues (tests).
    void waitForWorkForTesting() const;

private:
    struct FolderRecord {
        struct File {
            std::string name;
            double modifiedUnixTime = 0;
            bool hasSidecar = false;
            std::int64_t size = 0;
            std::optional<int> exifOrientation;
        };
        std::vector<std::string> subfolders;
        std::vector<File> files;
        std::optional<platform::Date> browsedAt;
    };
    struct VolumeIndex {
        std::string mountPoint;
        std::vector<std::string> previousMountPoints;
        std::set<std::string> rekeyedFolders;
        std::map<std::string, FolderRecord> folders;  // by path below the volume ("" is its root)
    };
    struct State {
        mutable std::mutex lock;
        std::map<std::string, VolumeIndex> indexes;  // by volume key
        std::set<std::string> missingMountPoints;
        std::uint64_t walkGeneration = 0;
        std::set<std::string> loggedUnknownOrientation;
    };

    static std::string volumeKey(const std::string& mountPoint);
    static void store(State& state, const std::string& folderPath, FolderRecord record);
    // The recorded file of an unplugged volume, under state.lock.
    static FolderRecord::File* findOfflineFile(State& state, const std::string& path);

    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
    platform::DispatchQueue walkQueue_;
};

}  // namespace quillmarsh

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
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class OfflineDiskShadow {
public:
    // Posted on the default centre, without user info.
    static constexpr std::string_view didLoadNotification = "OfflineDiskShadowDidLoad";
    static constexpr std::string_view didReconcileNotification = "OfflineDiskShadowDidReconcile";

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

    OfflineDiskShadow();
    virtual ~OfflineDiskShadow();
    OfflineDiskShadow(const OfflineDiskShadow&) = delete;
    OfflineDiskShadow& operator=(const OfflineDiskShadow&) = delete;

    static OfflineDiskShadow& shared();

    // Records the folder's direct subfolders and image files when it lies on a
    // mounted external volume; does nothing for other folders.
    virtual void recordListing(const platform::URL& folder, const std::vector<BrowserItem>& items);
    // Marks a folder on a mounted external volume as browsed now.
    virtual void noteBrowsed(const platform::URL& folder);
    // The recorded listing of the folder, or nothing when none was recorded.
    virtual std::optional<Listing> listing(const platform::URL& folder) const;

    // The volume at `mountPath` is back: it no longer counts as missing. When
    // it was known under another mount point, records the new one and gives
    // the old one.
    virtual std::optional<std::string> volumeDidMount(const std::string& mountPath);
    // Runs the shadow's work for the mounted volume on its queue, then calls
    // `completion` on the main queue.
    virtual void handleMount(const std::string& mountPath, std::function<void()> completion);
    // Lists again, on the walk queue, those of the folders whose volume is mounted.
    virtual void trackExternalFolders(const std::vector<platform::URL>& folders);
    // When a known volume had `mountPath`, marks it missing and gives true.
    virtual bool volumeDidUnmount(const std::string& mountPath);

    // Whether the path lies at or below a mount point marked missing.
    bool isOffline(const std::string& path) const;

    // Drains the shadow's queues (tests).
    void waitForWorkForTesting() const;

private:
    struct FolderRecord {
        struct File {
            std::string name;
            double modifiedUnixTime = 0;
            bool hasSidecar = false;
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
    };

    static std::string volumeKey(const std::string& mountPoint);
    static void store(State& state, const std::string& folderPath, FolderRecord record);

    std::shared_ptr<State> state_;
    platform::DispatchQueue queue_;
    platform::DispatchQueue walkQueue_;
};

}  // namespace quillmarsh

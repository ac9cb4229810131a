// The library sync manager's face to the browser and the preferences:
// enrolment of browsed folders, new favourites and reconnected disks, and
// changes to the excluded folders (LibrarySyncSettings holds the settings).
// One shared instance; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class LibrarySyncManager : public FavoriteSync {
public:
    LibrarySyncManager() = default;
    ~LibrarySyncManager() override = default;
    LibrarySyncManager(const LibrarySyncManager&) = delete;
    LibrarySyncManager& operator=(const LibrarySyncManager&) = delete;

    static LibrarySyncManager& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // What the library occupies in the cloud now and once every photo is up,
    // the originals' bytes and the sync store file's size.
    struct StorageEstimate {
        int folders = 0;
        int assets = 0;
        int uploadedThumbs = 0;
        int uploadedProxies = 0;
        int uploadedTiers = 0;
        std::int64_t originalsBytes = 0;
        std::int64_t estimatedCloudBytes = 0;
        std::int64_t predictedCloudBytes = 0;
        std::int64_t localStoreBytes = 0;
        bool operator==(const StorageEstimate&) const = default;
    };

    // Adds the folder to the excluded folders, then has the core refresh the
    // folders' favourite flags ("esclusione aggiunta").
    void excludeFolder(const platform::URL& folder);
    // Removes the exact entry of the path (an enclosing entry still excludes
    // it), then has the core refresh the favourite flags ("esclusione tolta").
    void includeFolder(const std::string& path);

    // `images` without remote placeholders: the sync core scans them. Logs
    // and stops when sync is off or the folder is excluded.
    virtual void enrollBrowsedFolder(const platform::URL& folder,
                                     const std::vector<ImageFile>& images);
    // Hands the new favourite to the sync core with the reason "preferito aggiunto".
    void favoriteAdded(const platform::URL& favorite) override;
    // Tells the sync core the favourite's path is no longer a favourite.
    void favoriteRemoved(const platform::URL& favorite) override;
    // Hands the core's favourite roots on the disk mounted at `mountPath` to
    // the favourite enrolment with the reason "disco collegato".
    void diskConnected(const std::string& mountPath) override;

    // Once at launch, whether or not sync is on, before the shared-folder
    // participant service starts; returns at once. No photo is held back for
    // the schema yet, so none is sent again.
    virtual void start();
    // After an accepted folder invitation; returns at once. Nothing is
    // refreshed until the sync engines exist.
    virtual void noteShareAccepted();
};

}  // namespace quillmarsh

// The library sync manager's face to the browser: enrolment of browsed
// folders, new favourites and reconnected disks, with the sync switch and the
// excluded folders from the defaults. One shared instance; any thread.
#pragma once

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

    // The stored switch; on while nothing is stored (the account state is not
    // known here yet).
    static bool isSyncEnabled();
    // The decoded excluded folders; empty when absent or not a JSON array of texts.
    static std::vector<std::string> excludedFolders();
    // Whether the folder equals an excluded folder or lies below one.
    static bool isExcluded(const platform::URL& folder);
    // The text "path" of each stored favourite record, standardized without a
    // trailing "/", in stored order; empty when nothing usable is stored.
    static std::vector<std::string> favoritePaths();

    // `images` without remote placeholders. Logs and stops when sync is off
    // or the folder is excluded.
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

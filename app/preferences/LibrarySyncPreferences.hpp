// What the cloud sync pane needs of library sync: the switch's reading, pause
// and resume, status, account, the storage estimate and the exclusions. Library
// sync fills it; tests give a fake. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// What the library costs on disk and in the cloud: library sync's estimate.
using LibraryStorageEstimate = LibrarySyncManager::StorageEstimate;

class LibrarySyncPreferences {
public:
    virtual ~LibrarySyncPreferences() = default;
    // Whether sync runs; for an absent switch key the account decides.
    virtual bool isSyncEnabled() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The status as the pane shows it (symbol, tint, title, sentence, busy);
    // the last error, if any.
    virtual SyncStatusPresentation status() const = 0;
    virtual bool isIdle() const = 0;
    // Calls `changed` on the main queue whenever the status or the account
    // changes, while the subscription lives.
    virtual platform::Subscription observeChanges(std::function<void()> changed) = 0;
    virtual std::optional<std::string> lastError() const = 0;
    // The account sentence; none while it is not known yet.
    virtual std::optional<std::string> accountText() const = 0;
    virtual bool accountAvailable() const = 0;
    // Whether the library database exists (an estimate can be asked for).
    virtual bool hasLibraryDatabase() const = 0;
    // Computes an estimate off the main thread; `done` on the main queue.
    virtual void estimateStorage(std::function<void(LibraryStorageEstimate)> done) = 0;
    virtual std::vector<std::string> excludedFolders() const = 0;
    virtual bool isExcluded(const platform::URL& folder) const = 0;
    virtual void addExcludedFolder(const platform::URL& folder) = 0;
    virtual void removeExcludedFolder(const std::string& path) = 0;
    // Enrols the browsed folder after sync was turned on, with the images it
    // listed when the user confirmed.
    virtual void enrollBrowsedFolder(const platform::URL& folder,
                                     const std::vector<ImageFile>& images) = 0;
};

}  // namespace quillmarsh

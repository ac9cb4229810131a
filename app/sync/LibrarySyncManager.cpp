#include "app/sync/LibrarySyncManager.hpp"

#include <fmt/format.h>

#include <set>

#include "app/folders/Favorites.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

LibrarySyncManager& LibrarySyncManager::shared() {
    return platform::SharedInstance<LibrarySyncManager>::get();
}

void LibrarySyncManager::excludeFolder(const platform::URL& folder) {
    LibrarySyncSettings::setExcludedFolders(LibrarySyncSettings::addingExclusion(folder));
    LibrarySyncCore::shared().refreshFavoriteFlags("esclusione aggiunta");
}

void LibrarySyncManager::includeFolder(const std::string& path) {
    LibrarySyncSettings::setExcludedFolders(LibrarySyncSettings::removingExclusion(path));
    LibrarySyncCore::shared().refreshFavoriteFlags("esclusione tolta");
}

void LibrarySyncManager::enrollBrowsedFolder(const platform::URL& folder,
                                             const std::vector<ImageFile>& images) {
    if (!LibrarySyncSettings::isSyncEnabled()) {
        BufferedLogger::log(
            "☁️ Sync: disattivata — le cartelle sfogliate non vengono iscritte");
        return;
    }
    if (LibrarySyncSettings::isExcluded(folder)) {
        BufferedLogger::log(fmt::format("☁️ Sync: {} e' fra le cartelle escluse — salto",
                                        logValue(folder.lastPathComponent())));
        return;
    }
    LibrarySyncCore::shared().scanFolder(folder.path(), images);
}

void LibrarySyncManager::favoriteAdded(const platform::URL& favorite) {
    const std::string path = favorite.standardized().path();
    const std::string reason = "preferito aggiunto";
    LibrarySyncCore::shared().favoriteAdded(path, reason);
    if (LibrarySyncSettings::isSyncEnabled())
        LibrarySyncCore::shared().enrollFavorites({path}, reason);
}

void LibrarySyncManager::favoriteRemoved(const platform::URL& favorite) {
    LibrarySyncCore::shared().favoriteRemoved(favorite.path());
}

void LibrarySyncManager::diskConnected(const std::string& mountPath) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    auto& core = LibrarySyncCore::shared();
    std::set<std::string> onDisk;
    for (const auto& root : core.favoriteRoots()) {
        if (root == mountPath || root.starts_with(mountPath + "/")) onDisk.insert(root);
    }
    if (!onDisk.empty()) core.enrollFavorites(onDisk, "disco collegato");
}

void LibrarySyncManager::start() {}

void LibrarySyncManager::noteShareAccepted() {}

}  // namespace quillmarsh

#include "app/sync/LibrarySyncManager.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app/folders/Favorites.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

bool isAtOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix);
}

}  // namespace

LibrarySyncManager& LibrarySyncManager::shared() {
    return platform::SharedInstance<LibrarySyncManager>::get();
}

bool LibrarySyncManager::isSyncEnabled() {
    return platform::UserDefaults::standard().value(SyncDefaults::enabled);
}

std::vector<std::string> LibrarySyncManager::excludedFolders() {
    auto data = platform::UserDefaults::standard().dataForKey(SyncDefaults::excludedFolders.key());
    if (!data) return {};
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return {};
    std::vector<std::string> folders;
    for (const auto& entry : json) {
        if (!entry.is_string()) return {};
        folders.push_back(entry.get<std::string>());
    }
    return folders;
}

bool LibrarySyncManager::isExcluded(const platform::URL& folder) {
    const std::string path = folder.standardized().path();
    for (const auto& entry : excludedFolders()) {
        if (isAtOrBelow(path, entry)) return true;
    }
    return false;
}

std::vector<std::string> LibrarySyncManager::favoritePaths() {
    auto stored = platform::UserDefaults::standard().arrayForKey(FolderDefaults::favorites.key());
    std::vector<std::string> paths;
    if (!stored) return paths;
    for (const auto& entry : *stored) {
        const auto* record = entry.get<platform::ValueMap>();
        if (!record) continue;
        auto path = record->find("path");
        if (path == record->end() || !path->second.is<std::string>()) continue;
        paths.push_back(comparablePath(platform::URL::fileURL(*path->second.get<std::string>())));
    }
    return paths;
}

void LibrarySyncManager::enrollBrowsedFolder(const platform::URL& folder,
                                             const std::vector<ImageFile>&) {
    if (!isSyncEnabled()) {
        BufferedLogger::log(
            "☁️ Sync: disattivata — le cartelle sfogliate non vengono iscritte");
        return;
    }
    if (isExcluded(folder)) {
        BufferedLogger::log(fmt::format("☁️ Sync: {} e' fra le cartelle escluse — salto",
                                        logValue(folder.lastPathComponent())));
        return;
    }
    // The upload pipeline enrols the folder once it exists.
}

void LibrarySyncManager::favoriteAdded(const platform::URL& favorite) {
    const std::string path = favorite.standardized().path();
    const std::string reason = "preferito aggiunto";
    LibrarySyncCore::shared().favoriteAdded(path, reason);
    if (isSyncEnabled()) LibrarySyncCore::shared().enrollFavorites({path}, reason);
}

void LibrarySyncManager::favoriteRemoved(const platform::URL& favorite) {
    LibrarySyncCore::shared().favoriteRemoved(favorite.path());
}

void LibrarySyncManager::diskConnected(const std::string& mountPath) {
    if (!isSyncEnabled()) return;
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

#include "app/sharedfolders/SharedFolderSidebarViews.hpp"

#include <algorithm>
#include <map>

#include "app/folders/FolderManager.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderLocalNames.hpp"
#include "app/sharedfolders/SharedFolderPaths.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTZelkoLibrary.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

bool isHidden(const SharedFolderEntry& entry) { return entry.dismissed.value_or(false); }

template <class T, class Name>
void sortByName(std::vector<T>& items, Name name) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        return platform::Text::localizedStandardCompare(name(a), name(b)) < 0;
    });
}

}  // namespace

std::vector<SharedFolderEntry> SharedFolderSidebarViews::folders(
    const std::vector<SharedFolderEntry>& entries, bool fromDevices) {
    std::vector<SharedFolderEntry> rows;
    std::map<std::string, std::size_t> rowOfTree;
    for (const auto& entry : entries) {
        if (isHidden(entry) || entry.isDeviceFolder() != fromDevices) continue;
        const auto [it, isNew] = rowOfTree.try_emplace(entry.treeKey(), rows.size());
        if (isNew)
            rows.push_back(entry);
        else if (SharedFolderLocalNames::anchorsBefore(entry, rows[it->second]))
            rows[it->second] = entry;
    }
    sortByName(rows, [](const SharedFolderEntry& e) -> const std::string& { return e.displayName; });
    return rows;
}

std::optional<platform::URL> SharedFolderSidebarViews::zelkoLibraryDirectory(
    const std::vector<SharedFolderEntry>& folders) {
    const auto withDirectory = std::find_if(folders.begin(), folders.end(), [](const auto& f) {
        return f.deviceDirectory && !f.deviceDirectory->empty();
    });
    if (withDirectory == folders.end()) return std::nullopt;
    const platform::URL device = SharedFolderPaths::rootURL(true).appendingPathComponent(
        *withDirectory->deviceDirectory, true);
    std::optional<std::string> common;
    for (const auto& folder : folders) {
        const auto pieces = librarykit::BTSchema::pathComponents(folder.directoryName);
        if (pieces.empty()) continue;
        if (common && *common != pieces.front()) return device;
        common = pieces.front();
    }
    if (!common) return device;
    return device.appendingPathComponent(*common, true);
}

std::vector<MirroredFolders::ZelkoLibrary> SharedFolderSidebarViews::zelkoLibraries(
    const std::vector<SharedFolderEntry>& entries) {
    using ZelkoLibrary = MirroredFolders::ZelkoLibrary;
    const auto keys = zelkoLibraryDeviceKeys(entries);
    std::vector<ZelkoLibrary> libraries;
    for (const auto& key : keys) {
        std::vector<SharedFolderEntry> folders;
        for (const auto& entry : entries)
            if (entry.isDeviceFolder() && !isHidden(entry) && entry.deviceKey() == key)
                folders.push_back(entry);
        if (folders.empty()) continue;
        ZelkoLibrary library;
        library.id = key;
        library.name = SharedFolderLocalNames::zelkoLibraryName(folders).value_or("Zelko");
        const std::string_view prefix = librarykit::BTZelkoLibrary::deviceNamePrefix;
        for (const auto& folder : folders)
            if (folder.deviceName && folder.deviceName->starts_with(prefix)) {
                library.machineName = folder.deviceName->substr(prefix.size());
                break;
            }
        library.directoryURL = zelkoLibraryDirectory(folders).value_or(folders.front().localURL);
        for (const auto& folder : folders) {
            library.readyCount += int(folder.downloadedPreviewCount);
            library.totalCount += int(folder.assets.size());
            if (folder.declaredPhotoCount)
                library.declaredPhotoCount = library.declaredPhotoCount.value_or(0) + *folder.declaredPhotoCount;
            if (folder.declaredTotalBytes)
                library.declaredBytes = library.declaredBytes.value_or(0) + *folder.declaredTotalBytes;
        }
        library.folders = std::move(folders);
        libraries.push_back(std::move(library));
    }
    sortByName(libraries, [](const ZelkoLibrary& l) -> const std::string& { return l.name; });
    return libraries;
}

std::vector<DeviceFavorites> SharedFolderSidebarViews::deviceFavorites(
    const std::vector<SharedFolderEntry>& entries) {
    const auto zelkoKeys = zelkoLibraryDeviceKeys(entries);
    std::vector<DeviceFavorites> groups;
    std::map<std::string, std::size_t> groupOfKey;
    for (const auto& entry : entries) {
        if (!entry.isDeviceFolder() || !entry.isFavorite.value_or(false) || isHidden(entry)) continue;
        const std::string key = entry.deviceKey();
        if (zelkoKeys.contains(key)) continue;
        const auto [it, isNew] = groupOfKey.try_emplace(key, groups.size());
        if (isNew) groups.push_back({key, {}, {}});
        groups[it->second].folders.push_back(entry);
    }
    for (auto& group : groups) {
        sortByName(group.folders, [](const SharedFolderEntry& e) -> const std::string& { return e.displayName; });
        for (const auto& entry : entries)
            if (entry.isDeviceFolder() && entry.deviceKey() == group.id && entry.deviceName &&
                !entry.deviceName->empty()) {
                group.name = *entry.deviceName;
                break;
            }
        if (group.name.empty()) group.name = group.folders.front().rootName;
    }
    sortByName(groups, [](const DeviceFavorites& g) -> const std::string& { return g.name; });
    return groups;
}

SharedFolderSidebarViews::SurfacedTreeBrowser
SharedFolderSidebarViews::SurfacedTreeBrowser::folderManager() {
    SurfacedTreeBrowser browser;
    browser.currentDirectory = [] { return FolderManager::shared().currentDirectory.get(); };
    browser.clearSearch = [] { FolderManager::shared().clearSearch(); };
    browser.clearCatalogTypeSelection = [] { FolderManager::shared().clearCatalogTypeSelection(); };
    browser.navigateTo = [](const platform::URL& url) { FolderManager::shared().navigateTo(url); };
    return browser;
}

void SharedFolderSidebarViews::openSurfacedTrees(const std::vector<TreeToSurface>& trees,
                                                 const SurfacedTreeBrowser& browser) {
    platform::DispatchQueue::assertMainThread();
    for (const auto& tree : trees) {
        const std::string prefix = tree.fromDevice ? "📱 Dal dispositivo" : "🤝 Condivise";
        const auto current = browser.currentDirectory();
        if (!current) {
            browser.clearSearch();
            browser.clearCatalogTypeSelection();
            browser.navigateTo(tree.open);
            BufferedLogger::log(logValue(prefix + ": apro “" + tree.name + "” → " +
                                         tree.open.path() + " (non c'era niente aperto)"));
        } else {
            BufferedLogger::log(logValue(prefix + ": “" + tree.name + "” pronta → " +
                                         tree.open.path() + " — NON la apro: l'utente sta in “" +
                                         current->lastPathComponent() + "”"));
        }
    }
}

}  // namespace quillmarsh

/*
 * Keeps folders reachable between runs: it records a folder as a path plus a bookmark, turns the
 * record back into a URL, and asks the user through an installed panel when access has to be
 * granted again. Storing, resolving and asking share one record format, and a URL obtained from a
 * bookmark or from the panel is acquired with BTSecurityScope before it is handed on. The
 * remaining functions tell whether a folder can be read, which volume it lies on and whether it
 * belongs to the application's own data.
 */
#include "app/folders/FolderPermission.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "app/folders/BTSecurityScope.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/Bookmark.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// Guards installedPanel alone; the asked paths have no lock and rely on the main thread.
std::mutex panelLock;
std::shared_ptr<FolderPermissionPanel> installedPanel;

std::set<std::string>& askedPaths() {
    static std::set<std::string> paths;
    return paths;
}

// "/Photos/" becomes "/Photos", while "/" stays as it is rather than becoming empty.
std::string withoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The path as compared with the own data folders: standardized, links kept.
std::string comparablePath(const std::string& path) {
    return withoutTrailingSlash(platform::URL::fileURL(path).standardized().path());
}

}  // namespace

// Accepts two shapes: a map with a "path" string and an optional "bookmark", or a bare non-empty
// string, which gives a record without a bookmark. A map whose path is missing or not a string
// counts as no record; a bookmark of another type is ignored and the path kept.
std::optional<StoredFolderRecord> storedBookmarkData(const std::string& key) {
    auto value = platform::UserDefaults::standard().object(key);
    if (!value) return std::nullopt;
    if (const auto* map = value->get<platform::ValueMap>()) {
        auto path = map->find("path");
        if (path == map->end() || !path->second.is<std::string>()) return std::nullopt;
        StoredFolderRecord record{*path->second.get<std::string>(), std::nullopt};
        if (auto bookmark = map->find("bookmark");
            bookmark != map->end() && bookmark->second.is<platform::Data>()) {
            record.bookmark = *bookmark->second.get<platform::Data>();
        }
        return record;
    }
    if (const auto* text = value->get<std::string>(); text && !text->empty()) {
        return StoredFolderRecord{*text, std::nullopt};
    }
    return std::nullopt;
}

void storeFolderBookmark(const platform::URL& url, const std::string& key) {
    platform::ValueMap record{{"path", url.path()}};
    // When no bookmark can be made, the path is still stored, and resolveStoredFolder then falls
    // back on it.
    if (auto bookmark = platform::Bookmark::create(url)) {
        record["bookmark"] = *bookmark;
    } else {
        BufferedLogger::log("⚠️ bookmark non creato per " + logValue(url.path()) + ": " +
                            logValue(bookmark.error().description()));
    }
    platform::UserDefaults::standard().set(key, std::move(record));
}

std::optional<platform::URL> resolveStoredFolder(const std::string& key) {
    auto record = storedBookmarkData(key);
    if (!record) return std::nullopt;
    if (record->bookmark) {
        if (auto resolved = platform::Bookmark::resolve(*record->bookmark)) {
            // Acquired before a stale bookmark is rewritten, so that access is already requested
            // when the new one is created from the URL.
            BTSecurityScope::shared().acquire(resolved->url);
            if (resolved->isStale) storeFolderBookmark(resolved->url, key);
            return resolved->url;
        }
        BufferedLogger::log("⚠️ bookmark non risolto per " + logValue(record->path) +
                            " — si ripiega sul percorso");
    }
    return platform::URL::fileURL(record->path, true);
}

void setFolderPermissionPanel(std::shared_ptr<FolderPermissionPanel> panel) {
    std::lock_guard guard(panelLock);
    installedPanel = std::move(panel);
}

bool hasFolderPermissionPanel() {
    std::lock_guard guard(panelLock);
    return installedPanel != nullptr;
}

// Gives the live set, not a copy, so later requests show up in it and it must be read on the main
// thread.
const std::set<std::string>& permissionAskedPaths() {
    return askedPaths();
}

std::optional<platform::URL> requestFolderPermission(
    const platform::URL& url, const std::optional<std::string>& defaultsKey) {
    const std::string asked = url.standardized().path();
    if (!platform::DispatchQueue::isMainThread()) {
        // The set belongs to the main thread: hand the insertion over.
        platform::DispatchQueue::main().async([asked] { askedPaths().insert(asked); });
        BufferedLogger::log("🔒 permesso non chiesto fuori dal main thread: " +
                            logValue(url.path()));
        return std::nullopt;
    }
    // Recorded before the panel runs, so a refusal or an absent panel counts as asked too.
    askedPaths().insert(asked);

    std::shared_ptr<FolderPermissionPanel> panel;
    {
        // The lock covers only the copy. Holding it while the panel runs would block
        // setFolderPermissionPanel for as long as the user takes, and the copied pointer keeps the
        // panel alive if another is installed meanwhile.
        std::lock_guard guard(panelLock);
        panel = installedPanel;
    }
    std::optional<platform::URL> chosen;
    if (panel) {
        FolderPermissionPanel::Request request{
            url,
            "Quillmarsh needs your permission to open “" + url.lastPathComponent() +
                "” again. Choose it (or the folder that contains it) to grant access.",
            "Grant Access"};
        chosen = panel->run(request);
    }
    // With no panel installed, `chosen` is still empty and the request ends here like a refusal.
    if (!chosen || chosen->isEmpty()) {
        BufferedLogger::log("🔒 permesso NON concesso per " + logValue(url.path()));
        return std::nullopt;
    }
    BTSecurityScope::shared().acquire(*chosen);
    // Replaces the record under the key with the folder chosen, which may differ from the one
    // asked for.
    if (defaultsKey) storeFolderBookmark(*chosen, *defaultsKey);
    BufferedLogger::log("🔒 permesso concesso: " + logValue(chosen->path()));
    return chosen;
}

bool isExistingDirectory(const platform::URL& url) {
    std::error_code ec;
    const std::filesystem::path path = url.path();
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    if (std::filesystem::is_directory(status)) {
        // Opening the iterator tests that the folder can be listed, since status can succeed on a
        // directory the process may not read. The error code form reports this without throwing.
        std::filesystem::directory_iterator it(path, ec);
        return !ec;
    }
    // Something that exists but is not a directory passes when it is readable.
    return ::access(path.c_str(), R_OK) == 0;
}

std::optional<std::string> isOnMountedVolume(const platform::URL& url) {
    return platform::Volumes::externalVolumeRoot(url.standardized().path());
}

bool volumeResourceValues(const std::string& path) {
    return platform::Volumes::shared().isMounted(path);
}

std::vector<std::string> ownDataFolderPaths() {
    std::vector<std::string> paths;
    // The application's data folder, which holds the sync folder.
    paths.push_back(withoutTrailingSlash(
        platform::URL::fileURL(platform::Paths::applicationSupport().string(), true)
            .standardized()
            .path()));
    paths.push_back(withoutTrailingSlash(
        platform::URL::fileURL(platform::Paths::caches().string(), true).standardized().path()));
    return paths;
}

bool isOwnDataFolder(const platform::URL& url) {
    const std::string path = comparablePath(url.path());
    for (const auto& own : ownDataFolderPaths()) {
        if (path == own) return true;
        // The added slash keeps siblings apart: with /Data/App as own folder, /Data/App/x matches
        // and /Data/App2 does not. The root already ends in a slash, and "//" would match no
        // standardized path.
        const std::string prefix = own == "/" ? "/" : own + "/";
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace quillmarsh

/*
 * Works out which folder the browser's centre reopens at launch, and reads, writes and drops the
 * settings record behind that choice. The record is written and resolved by the helpers of
 * FolderPermission under lastFolderKey, so a reopened folder may come from a bookmark, a plain
 * path or a fresh grant. The outcome is only returned: opening the folder is left to the caller.
 */
#include "app/folders/FolderNavigation.hpp"

#include <utility>

#include "app/folders/FolderPermission.hpp"
#include "app/log/FileLogger.hpp"

namespace quillmarsh {

using platform::URL;

FolderNavigation::FolderNavigation(Services services) : services_(std::move(services)) {}

void FolderNavigation::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void FolderNavigation::print(const std::string& line) const {
    if (services_.print) services_.print(line);
}

// The order of the tests matters. An unshowable folder is dropped before anything could ask the
// user about it, and the record is removed only when the folder is unshowable or is neither
// present, asked for nor on an unplugged disk.
FolderNavigation::Reopening FolderNavigation::lastFolderToReopen(const Reach& reach) {
    using Kind = Reopening::Kind;
    print("📂 restoreLastDirectory() called");
    if (hasReopenedLastFolder_) {
        print("📂 → already restored, ignoring duplicate onAppear");
        return {Kind::alreadyDone, std::nullopt};
    }
    // Set before the lookup, so that a second call gives alreadyDone even when the first found
    // nothing.
    hasReopenedLastFolder_ = true;
    auto& defaults = *services_.defaults;
    const std::string key(lastFolderKey);
    print("📂 UserDefaults key: '" + key + "'");
    std::string keys;
    for (const auto& k : defaults.keys()) {
        if (k.find("mossgardener") == std::string::npos) continue;
        keys += (keys.empty() ? "\"" : ", \"") + k + "\"";
    }
    print("📂 All UserDefaults keys: [" + keys + "]");

    auto stored = resolveStoredFolder(key);
    if (!stored) {
        print("📂 ❌ NO saved directory found in UserDefaults!");
        return {Kind::nothingToReopen, std::nullopt};
    }
    const URL folder = *stored;
    print("📂 ✅ Found saved directory: '" + folder.path() + "'");
    if (!reach.isShowable(folder)) {
        log("📂 avvio: l'ultima cartella " + logValue(folder.path()) +
            " non sta sotto nessun preferito — si parte col centro vuoto");
        defaults.removeObject(key);
        return {Kind::emptyCentre, std::nullopt};
    }
    std::optional<URL> target = folder;
    if (isExistingDirectory(folder)) {
        print("✅ Directory exists and is valid: " + folder.path());
    } else if (reach.isSandboxed && reach.isSandboxed() &&
               !permissionAskedPaths().contains(folder.standardized().path())) {
        print("🔒 Last directory needs permission: " + folder.path());
        auto granted = requestFolderPermission(folder, key);
        // A refusal leaves the stored record in place, unlike the last branch, which removes it.
        if (!granted) return {Kind::nothingToReopen, std::nullopt};
        // The user may pick a containing folder: if /Photos is granted for /Photos/Trip and Trip
        // is now readable, Trip stays the target. Otherwise the chosen folder takes its place.
        if (!isExistingDirectory(folder)) target = std::move(granted);
    } else if (reach.isOnUnpluggedDisk(folder)) {
        log("💾 ultima cartella su disco non collegato: " + logValue(folder.path()));
    } else {
        print("⚠️ Last directory no longer exists: " + folder.path());
        defaults.removeObject(key);
        return {Kind::nothingToReopen, std::nullopt};
    }
    print("📂 Navigating to: " + target->path());
    return {Kind::reopen, target};
}

void FolderNavigation::saveLastFolder(const URL& url) {
    print("💾 saveLastDirectory called with: " + url.path());
    const std::string key(lastFolderKey);
    storeFolderBookmark(url, key);
    platform::UserDefaults::standard().synchronize();
    // Reads the record back through the same parser that launch uses; a missing record or another
    // path is only reported, not retried.
    auto stored = storedBookmarkData(key);
    if (!stored) {
        print("❌ Failed to save path!");
        return;
    }
    print("✅ Verified saved path: " + stored->path +
          " (bookmark: " + (stored->bookmark ? "true" : "false") + ")");
    if (stored->path != url.path()) {
        print("⚠️ Path mismatch! Expected: " + url.path() + ", Got: " + stored->path);
    }
}

void FolderNavigation::forgetLastFolder() {
    services_.defaults->removeObject(std::string(lastFolderKey));
}

// For /Photos/Trip the candidate is /Photos, subject to `isShowable`; for /Photos it is the root,
// so the result is empty without asking `isShowable`.
std::optional<URL> FolderNavigation::parentFolder(
    const std::optional<URL>& current, const std::function<bool(const URL&)>& isShowable) {
    if (!current) return std::nullopt;
    URL parent = current->deletingLastPathComponent();
    if (parent.standardized().path() == "/") return std::nullopt;
    if (!isShowable(parent)) return std::nullopt;
    return parent;
}

}  // namespace quillmarsh

// The dormant roots of the sync core: the stored list, the snapshot the lanes
// test against, and the core's reactions to a favourite leaving or returning.
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/FavoriteSyncEnrollment.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "platform/Text.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

std::mutex& dormantLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::vector<std::string>>& dormantCopy() {  // dormantLock()
    static std::optional<std::vector<std::string>> copy;
    return copy;
}

// Under dormantLock().
const std::vector<std::string>& lockedDormantRoots() {
    auto& copy = dormantCopy();
    if (!copy) copy = LibrarySyncSettings::storedPathList(std::string(LibrarySyncCore::dormantRootsKey));
    return *copy;
}

std::vector<std::string> normalUnique(const std::vector<std::string>& paths) {
    std::vector<std::string> normal;
    normal.reserve(paths.size());
    for (const auto& path : paths) normal.push_back(LibrarySyncCore::normalPath(path));
    std::ranges::sort(normal);
    const auto [first, last] = std::ranges::unique(normal);
    normal.erase(first, last);
    return normal;
}

bool insideAny(const std::string& path, const std::vector<std::string>& folders) {
    return std::ranges::any_of(
        folders, [&](const std::string& f) { return LibrarySyncCore::isInside(path, f); });
}

std::vector<std::string> favoriteFolders() {
    auto favorites = LibrarySyncSettings::mappedFolderPaths();
    for (auto& f : favorites) f = LibrarySyncCore::normalPath(f);
    return favorites;
}

}  // namespace

std::string LibrarySyncCore::normalPath(std::string_view path) {
    auto p = LibrarySyncSettings::standardizedPath(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool LibrarySyncCore::isInside(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::vector<std::string> LibrarySyncCore::dormantRoots() {
    std::lock_guard guard(dormantLock());
    return lockedDormantRoots();
}

void LibrarySyncCore::setDormantRoots(const std::vector<std::string>& roots) {
    auto normal = normalUnique(roots);
    std::lock_guard guard(dormantLock());
    dormantCopy() = normal;
    // A path that is not UTF-8 cannot be encoded: the stored list stays.
    if (!std::ranges::all_of(normal, platform::Text::isValidUTF8)) return;
    LibrarySyncSettings::storePathList(std::string(dormantRootsKey), normal);
}

LibrarySyncCore::DormantSnapshot LibrarySyncCore::dormantSnapshot() {
    DormantSnapshot snapshot{dormantRoots(), {}};
    if (!snapshot.roots.empty()) snapshot.favorites = favoriteFolders();
    return snapshot;
}

bool LibrarySyncCore::addDormantRoot(const std::string& path) {
    const auto p = normalPath(path);
    if (insideAny(p, favoriteFolders())) return false;
    auto roots = dormantRoots();
    if (insideAny(p, roots)) return false;
    std::erase_if(roots, [&](const std::string& r) { return isInside(r, p); });
    roots.push_back(p);
    setDormantRoots(roots);
    return true;
}

std::vector<std::string> LibrarySyncCore::removeDormantRoots(const std::string& path) {
    const auto p = normalPath(path);
    auto roots = dormantRoots();
    std::vector<std::string> removed;
    std::erase_if(roots, [&](const std::string& r) {
        if (!isInside(r, p)) return false;
        removed.push_back(r);
        return true;
    });
    if (!removed.empty()) setDormantRoots(roots);
    return removed;
}

std::optional<std::vector<std::string>> LibrarySyncCore::seedDormantRoots(
    const std::vector<std::string>& paths) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string seededKey(dormantRootsSeededKey);
    if (defaults.boolForKey(seededKey)) return std::nullopt;
    auto kept = normalUnique(paths);
    const auto favorites = favoriteFolders();
    std::erase_if(kept, [&](const std::string& p) { return insideAny(p, favorites); });
    const auto candidates = kept;
    std::erase_if(kept, [&](const std::string& p) {
        return std::ranges::any_of(candidates, [&](const std::string& other) {
            return other != p && isInside(p, other);
        });
    });
    auto roots = dormantRoots();
    roots.insert(roots.end(), kept.begin(), kept.end());
    setDormantRoots(roots);
    defaults.set(seededKey, true);
    return kept;
}

void LibrarySyncCore::forgetDormantRootsForTesting() {
    std::lock_guard guard(dormantLock());
    dormantCopy().reset();
}

void LibrarySyncCore::makeRootDormant(const std::string& path) {
    const auto p = normalPath(path);
    if (!addDormantRoot(p)) return;
    const int pending = pendingPhotoCount(p, c_.dormantSnapshot());
    BufferedLogger::log("☁️ Sync: radice dormiente " + p + " — " + std::to_string(pending) +
                        " foto pendenti non salgono finché non torna fra i preferiti");
    recountDurablePending();
    publishQueueCount(std::nullopt);
}

void LibrarySyncCore::wakeDormantRoot(const std::string& path) {
    const auto p = normalPath(path);
    const auto roots = dormantRoots();
    if (!std::ranges::any_of(roots, [&](const std::string& r) {
            return isInside(p, r) || isInside(r, p);
        }))
        return;
    removeDormantRoots(p);
    const auto dormant = c_.dormantSnapshot();
    int resumed = 0;
    for (const auto& folder : store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
        const auto macPath = normalPath(folder.macPath);
        if (!isInside(macPath, p) || dormant.isDormant(macPath)) continue;
        for (const auto& row : store().assets(folder).value_or(std::vector<Lite::AssetRow>{})) {
            if (!workable(row)) continue;
            if ((row.pendingMask & liveMask()) == Lite::Pending::searchFields) {
                searchOutbox_.push(row.assetID);
                continue;
            }
            enqueue(row.assetID);
            ++resumed;
        }
    }
    BufferedLogger::log("☁️ Sync: " + p + " di nuovo fra i preferiti — " +
                        std::to_string(resumed) + " foto pendenti riprendono a salire");
    dispatchOutboxes();
}

void LibrarySyncCore::sendFavoriteFlags(const std::string& reason) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    const auto favorites = FavoriteSyncEnrollment::favoriteRootPaths(true);
    std::map<UUID, bool> sent;
    {
        std::lock_guard guard(FavoriteSyncEnrollment::favoriteFlagsLock());
        sent = FavoriteSyncEnrollment::favoriteFlagsSent();
    }
    int marks = 0;
    int clears = 0;
    for (const auto& folder : store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
        const auto p = normalPath(folder.macPath);
        const bool wanted =
            favorites.contains(p) && !LibrarySyncSettings::isExcluded(platform::URL::fileURL(p, true));
        const auto found = sent.find(folder.folderID);
        if (found != sent.end() ? found->second == wanted : !wanted) continue;
        staging_->stageFolder(folderRecord(folder));
        if (std::ranges::find(folderOutbox_, folder.folderID) == folderOutbox_.end())
            folderOutbox_.push_back(folder.folderID);
        favoriteFlagBypass_.insert(folder.folderID);
        ++(wanted ? marks : clears);
    }
    if (marks + clears == 0) return;
    BufferedLogger::log("☁️ Sync: preferiti sul BTFolder — " + std::to_string(marks) +
                        " da segnare, " + std::to_string(clears) + " da togliere (" +
                        std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current())) +
                        ") [" + reason + "]");
    dispatchOutboxes();
}

LibrarySyncCore::FavoriteFolderOutcome LibrarySyncCore::enrollFavoriteFolder(
    const std::filesystem::path& folder, const std::vector<ImageFile>& files) {
    using Kind = FavoriteFolderOutcome::Kind;
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(folder, error);
    const auto path = (error ? folder.lexically_normal() : resolved).string();
    const auto known = store().folder(std::string_view(path));
    if (known && known->has_value()) return {Kind::alreadyKnown};
    const auto result = scanner().scan(folder, files, false);
    if (!result) {
        BufferedLogger::log("☁️ Sync: preferito, scansione di " +
                            std::filesystem::path(normalPath(folder.string())).filename().string() +
                            " fallita — " + LibraryScanner::description(result.error()));
        return {Kind::failed};
    }
    if (result->rootUnavailable) return {Kind::failed};
    std::optional<int> photos;
    queue_.sync([&] { photos = applyFirstScan(path, *result, folder); });
    if (!photos) return {Kind::alreadyKnown};
    return {Kind::enrolled, *photos};
}

}  // namespace quillmarsh

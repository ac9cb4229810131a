// The stored dormant roots and the snapshot the lanes test against.
#include "app/sync/DormantRoots.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "app/sync/LibrarySyncSettings.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

// A function-local static is built on first use, thread-safely, so it works even during static
// initialization.
std::mutex& dormantLock() {
    static std::mutex lock;
    return lock;
}

// None means the defaults have not been read yet; an empty list means they were read and hold no
// roots.
std::optional<std::vector<std::string>>& dormantCopy() {  // dormantLock()
    static std::optional<std::vector<std::string>> copy;
    return copy;
}

// Under dormantLock().
const std::vector<std::string>& lockedDormantRoots() {
    auto& copy = dormantCopy();
    if (!copy) copy = LibrarySyncSettings::storedPathList(std::string(DormantRoots::key));
    return *copy;
}

// Sorting must come before unique, which removes only adjacent duplicates.
std::vector<std::string> normalUnique(const std::vector<std::string>& paths) {
    std::vector<std::string> normal;
    normal.reserve(paths.size());
    for (const auto& path : paths) normal.push_back(LibrarySyncSettings::normalPath(path));
    std::ranges::sort(normal);
    const auto [first, last] = std::ranges::unique(normal);
    normal.erase(first, last);
    return normal;
}

bool insideAny(const std::string& path, const std::vector<std::string>& folders) {
    return std::ranges::any_of(
        folders, [&](const std::string& f) { return LibrarySyncSettings::isInside(path, f); });
}

std::vector<std::string> favoriteFolders() {
    auto favorites = LibrarySyncSettings::mappedFolderPaths();
    for (auto& f : favorites) f = LibrarySyncSettings::normalPath(f);
    return favorites;
}

}  // namespace

bool DormantSnapshot::isDormant(const std::string& path) const {
    if (roots.empty()) return false;
    const auto p = LibrarySyncSettings::normalPath(path);
    // A favourite wins over a root: with root /A and favourite /A/B, a photo under /A/C is dormant
    // and one under /A/B is not.
    const auto inside = [&](const std::string& folder) {
        return LibrarySyncSettings::isInside(p, LibrarySyncSettings::normalPath(folder));
    };
    return std::ranges::any_of(roots, inside) && !std::ranges::any_of(favorites, inside);
}

std::vector<std::string> DormantRoots::roots() {
    std::lock_guard guard(dormantLock());
    return lockedDormantRoots();
}

void DormantRoots::set(const std::vector<std::string>& roots) {
    auto normal = normalUnique(roots);
    std::lock_guard guard(dormantLock());
    // The memory copy changes before the encoding check, so this process uses the new list even
    // when the stored one stays.
    dormantCopy() = normal;
    // A path that is not UTF-8 cannot be encoded: the stored list stays.
    if (!std::ranges::all_of(normal, platform::Text::isValidUTF8)) return;
    LibrarySyncSettings::storePathList(std::string(key), normal);
}

DormantSnapshot DormantRoots::snapshot() {
    DormantSnapshot snapshot{roots(), {}};
    // Without roots isDormant returns before it looks at the favourites, so reading them is
    // skipped.
    if (!snapshot.roots.empty()) snapshot.favorites = favoriteFolders();
    return snapshot;
}

// The lock is not recursive and both roots() and set() take it, so it must not be held here.
bool DormantRoots::add(const std::string& path) {
    const auto p = LibrarySyncSettings::normalPath(path);
    if (insideAny(p, favoriteFolders())) return false;
    auto roots = DormantRoots::roots();
    if (insideAny(p, roots)) return false;
    // The new root takes over those below it: with /A/B stored, adding /A leaves /A alone.
    std::erase_if(roots, [&](const std::string& r) { return LibrarySyncSettings::isInside(r, p); });
    roots.push_back(p);
    set(roots);
    return true;
}

std::vector<std::string> DormantRoots::remove(const std::string& path) {
    const auto p = LibrarySyncSettings::normalPath(path);
    auto roots = DormantRoots::roots();
    std::vector<std::string> removed;
    std::erase_if(roots, [&](const std::string& r) {
        // Only roots at or below the path go: removing /A drops /A/B, but removing /A/B leaves a
        // root /A in place.
        if (!LibrarySyncSettings::isInside(r, p)) return false;
        removed.push_back(r);
        return true;
    });
    if (!removed.empty()) set(roots);
    return removed;
}

std::optional<std::vector<std::string>> DormantRoots::seed(const std::vector<std::string>& paths) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string seeded(seededKey);
    if (defaults.boolForKey(seeded)) return std::nullopt;
    auto kept = normalUnique(paths);
    const auto favorites = favoriteFolders();
    std::erase_if(kept, [&](const std::string& p) { return insideAny(p, favorites); });
    // The comparison needs an unchanged copy, because erase_if moves the elements of kept while it
    // runs. From /A, /A/B and /C, the folders /A and /C remain.
    const auto candidates = kept;
    std::erase_if(kept, [&](const std::string& p) {
        return std::ranges::any_of(candidates, [&](const std::string& other) {
            return other != p && LibrarySyncSettings::isInside(p, other);
        });
    });
    // Roots already stored are kept; set() sorts the joined list and removes duplicates, while the
    // caller gets back only the newly chosen folders.
    auto roots = DormantRoots::roots();
    roots.insert(roots.end(), kept.begin(), kept.end());
    set(roots);
    // Set even when no folder was kept, so a later call returns none.
    defaults.set(seeded, true);
    return kept;
}

void DormantRoots::forgetForTesting() {
    // Only the memory copy goes; the stored list and the seeded flag stay.
    std::lock_guard guard(dormantLock());
    dormantCopy().reset();
}

}  // namespace quillmarsh

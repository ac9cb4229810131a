/*
 * Keeps the sync settings that the rest of the program asks about: whether sync is on or paused,
 * and which folders stay out of it. The switches and path lists live in the user defaults, read
 * afresh on each call, while two process-wide atomics hold the account's availability and the
 * mirrored folders. Path lists are stored as a JSON array inside a data value. addingExclusion()
 * and removingExclusion() only return a changed list; nothing is stored until the caller hands it
 * to setExcludedFolders(), which normalises it.
 */
#include "app/sync/LibrarySyncSettings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/JSONString.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// -1 not yet known, 0 unavailable, 1 available.
std::atomic<int> accountFlag{-1};
// Borrowed, not owned: the object must outlive its use here, or be withdrawn first by setting
// null.
std::atomic<const MirroredFolders*> mirroredTrees{nullptr};

// The added slash keeps the match on whole path components: "/a/b" covers "/a/b/c" but not
// "/a/bc". The entry "/" already ends in one and so covers every absolute path.
bool isAtOrBelow(const std::string& path, std::string entry) {
    if (path == entry) return true;
    if (!entry.ends_with('/')) entry += '/';
    return path.starts_with(entry);
}

// The text with every byte outside a whole UTF-8 character written "\xNN".
std::string escapingStrayBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only a guess from the lead byte; a stray continuation byte also gets 2 and is then
        // refused by the validity check. In "a", 0xFF, "b" the middle byte asks for 4 bytes, runs
        // past the end and is written as \xff. Stepping on by a single byte lets "b" be read
        // normally.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length <= text.size() && platform::Text::isValidUTF8(text.substr(i, length))) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += fmt::format("\\x{:02x}", lead);
            ++i;
        }
    }
    return out;
}

}  // namespace

bool LibrarySyncSettings::isSyncEnabled() {
    const auto stored = platform::UserDefaults::standard().object(SyncDefaults::enabled.key());
    // A stored boolean wins over the account. Without one, sync follows the account's
    // availability, and counts as on while that is still unknown.
    if (stored && stored->is<bool>()) return *stored->get<bool>();
    return accountAvailable().value_or(true);
}

bool LibrarySyncSettings::isPaused() {
    return platform::UserDefaults::standard().value(SyncDefaults::paused);
}

std::optional<bool> LibrarySyncSettings::accountAvailable() {
    const int flag = accountFlag.load(std::memory_order_acquire);
    if (flag < 0) return std::nullopt;
    return flag == 1;
}

void LibrarySyncSettings::setAccountAvailable(std::optional<bool> available) {
    accountFlag.store(available ? (*available ? 1 : 0) : -1, std::memory_order_release);
}

std::vector<std::string> LibrarySyncSettings::excludedFolders() {
    return storedPathList(SyncDefaults::excludedFolders.key());
}

std::vector<std::string> LibrarySyncSettings::storedPathList(const std::string& key) {
    const auto stored = platform::UserDefaults::standard().object(key);
    const platform::Data* data = stored ? stored->get<platform::Data>() : nullptr;
    if (!data) return {};
    // With exceptions turned off, bad JSON comes back as a discarded value, so an unreadable list
    // reads as empty, just like an absent one.
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return {};
    std::vector<std::string> folders;
    for (const auto& entry : json) {
        // One entry of another type voids the whole list: ["/a", 3] gives no folders, not "/a"
        // alone.
        if (!entry.is_string()) return {};
        folders.push_back(entry.get<std::string>());
    }
    return folders;
}

void LibrarySyncSettings::storePathList(const std::string& key,
                                        const std::vector<std::string>& paths) {
    std::string json = "[";
    for (const auto& path : paths) {
        if (json.size() > 1) json += ',';
        platform::appendJSONString(json, path);
    }
    json += ']';
    // Must stay a data value, since storedPathList() reads any other type as an empty list.
    platform::UserDefaults::standard().set(key,
                                           platform::Value(platform::Data(json.begin(), json.end())));
}

bool LibrarySyncSettings::isExcluded(const platform::URL& folder) {
    if (const MirroredFolders* mirrored = mirroredTrees.load(std::memory_order_acquire);
        mirrored && mirrored->isMirroredURL(folder))
        return true;
    // Both sides are composed because the same visible name can be spelled with different code
    // points, such as "é" as one character or as "e" plus an accent.
    const std::string path = platform::Text::composed(folder.standardized().path());
    return std::ranges::any_of(excludedFolders(), [&](const std::string& entry) {
        return isAtOrBelow(path, platform::Text::composed(entry));
    });
}

std::expected<void, std::string> LibrarySyncSettings::setExcludedFolders(
    const std::vector<std::string>& paths) {
    // Each path as given, ordered and told apart by its composed form; of
    // equivalent spellings the first given stays.
    std::vector<std::pair<std::string, std::string>> byComposed;
    byComposed.reserve(paths.size());
    for (const auto& text : paths) {
        std::string path = standardizedPath(text);
        // One bad path refuses the whole call before anything is stored, so the previous list
        // stays intact. The error is that path in printable form.
        if (!platform::Text::isValidUTF8(path)) return std::unexpected(escapingStrayBytes(path));
        byComposed.emplace_back(platform::Text::composed(path), std::move(path));
    }
    // The sort brings equal keys together, which unique needs, and its stability keeps the first
    // given spelling in front. "/b", "/a", "/b" ends as "/a", "/b".
    std::ranges::stable_sort(byComposed, {}, &std::pair<std::string, std::string>::first);
    const auto [first, last] =
        std::ranges::unique(byComposed, {}, &std::pair<std::string, std::string>::first);
    byComposed.erase(first, last);
    std::vector<std::string> kept;
    kept.reserve(byComposed.size());
    for (auto& entry : byComposed) kept.push_back(std::move(entry.second));
    storePathList(SyncDefaults::excludedFolders.key(), kept);
    return {};
}

std::vector<std::string> LibrarySyncSettings::addingExclusion(const platform::URL& folder) {
    auto folders = excludedFolders();
    // May repeat an entry already present; setExcludedFolders() folds duplicates.
    folders.push_back(folder.standardized().path());
    return folders;
}

std::vector<std::string> LibrarySyncSettings::removingExclusion(std::string_view path) {
    const std::string removed = platform::Text::composed(standardizedPath(path));
    auto folders = excludedFolders();
    std::erase_if(folders, [&](const std::string& entry) {
        return platform::Text::composed(entry) == removed;
    });
    return folders;
}

std::string LibrarySyncSettings::normalPath(std::string_view path) {
    auto p = standardizedPath(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool LibrarySyncSettings::isInside(std::string_view path, std::string_view folder) {
    // The root needs its own case: the test below expects a slash right after the folder's text,
    // but in "/a" the character after "/" is "a". Any other folder must come without a trailing
    // slash, as normalPath() gives it. The comparison is by bytes, with no composing.
    if (folder == "/") return path.starts_with('/');
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::vector<std::string> LibrarySyncSettings::mappedFolderPaths() {
    const auto favorites =
        platform::UserDefaults::standard().arrayForKey(FolderDefaults::favorites.key());
    if (!favorites) return {};
    std::vector<std::string> paths;
    for (const auto& favorite : *favorites) {
        const platform::ValueMap* record = favorite.get<platform::ValueMap>();
        // A favourite that is not a map empties the whole result, whereas one without a text path
        // is merely skipped.
        if (!record) return {};
        const auto found = record->find("path");
        if (found == record->end() || !found->second.is<std::string>()) continue;
        // The standardized path carries no trailing "/" except for "/" itself.
        paths.push_back(standardizedPath(*found->second.get<std::string>()));
    }
    return paths;
}

std::string LibrarySyncSettings::standardizedPath(std::string_view text) {
    return platform::URL::fileURL(text).standardized().path();
}

void LibrarySyncSettings::setMirroredFolders(const MirroredFolders* mirrored) {
    // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
    // the object as it was set up before this call.
    mirroredTrees.store(mirrored, std::memory_order_release);
}

bool LibrarySyncSettings::hasMirroredFolders() {
    return mirroredTrees.load(std::memory_order_acquire) != nullptr;
}

std::vector<platform::Subscription> LibrarySyncSettings::observeSwitches(
    std::function<void()> changed, platform::DispatchQueue queue) {
    std::vector<platform::Subscription> subscriptions;
    for (const auto& key : {SyncDefaults::enabled.key(), SyncDefaults::paused.key()}) {
        // The new value is not passed on, so the callback has to read the settings itself. A
        // change made through setAccountAvailable() does not arrive here, although it can alter
        // isSyncEnabled().
        subscriptions.push_back(platform::UserDefaults::standard().observe(
            key, [changed](const std::optional<platform::Value>&) { changed(); }, queue));
    }
    return subscriptions;
}

}  // namespace quillmarsh

/*
 * Turns shared and device folder entries into the texts, symbols and groups that the sidebar rows
 * show. The row functions read one entry at a time, with the device kind taking precedence over
 * owner and editing rights where a kind is passed. The grouping functions collect folders in input
 * order first and sort the finished groups afterwards. Nothing is kept between calls, so every
 * result follows from the arguments and the localized texts.
 */
#include "app/sidebarsections/MirroredFolderRows.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::L10n;

namespace {

// An empty name counts as no name, so callers can dereference the name once this holds and never
// print a blank owner.
bool hasOwnerName(const SharedFolderEntry& entry) {
    return entry.ownerDisplayName && !entry.ownerDisplayName->empty();
}

}  // namespace

std::string mirroredFolderTitle(const SharedFolderEntry& entry) {
    return entry.displayName.empty() ? entry.displayPath : entry.displayName;
}

std::string countWithByteSize(std::string count, std::optional<std::int64_t> bytes) {
    // Absent, zero and negative sizes all leave the count as it came: "12" with 0 bytes stays
    // "12".
    if (bytes && *bytes > 0) {
        count += " · ";
        count += platform::ByteCountText::file(*bytes);
    }
    return count;
}

std::string mirroredFolderCountAndSize(const SharedFolderEntry& entry) {
    return countWithByteSize(sidebarCountText(entry), entry.declaredTotalBytes);
}

std::string sharedFolderSubtitle(const SharedFolderEntry& entry, bool showsOwnerInSubtitle) {
    std::string text;
    if (showsOwnerInSubtitle && hasOwnerName(entry))
        text = L10n::format(L10n::text("share.received.from", "from %@"), *entry.ownerDisplayName) +
               " · ";
    return text + mirroredFolderCountAndSize(entry);
}

std::string mirroredFolderTooltip(const SharedFolderEntry& entry, MirroredFolderKind kind) {
    // Returns before the owner and read-only parts, so a device folder's tooltip mentions neither,
    // even when its entry has an owner's name or cannot be edited.
    if (kind == MirroredFolderKind::device)
        return L10n::text("device.received.previewsOnly",
                          "Uploaded from one of your devices. These are ~2048px previews, not the "
                          "original files: you can browse, rate and develop them, and the changes "
                          "travel back to the device — but you can't export at full resolution.");
    std::string text;
    if (hasOwnerName(entry))
        text = L10n::format(L10n::text("share.received.sharedBy", "Shared with you by %@."),
                            *entry.ownerDisplayName) +
               "\n";
    text += L10n::text("share.received.previewsOnly",
                       "These are previews, not the original files: you can browse, rate and "
                       "develop them, but not export at full resolution.");
    // Appended last, on its own line, so a read-only folder with a named owner gets three parts:
    // owner, previews, read-only.
    if (!entry.canEdit) {
        text += '\n';
        text += L10n::text("share.received.readOnly",
                           "The owner shared this folder as read-only: edits are disabled.");
    }
    return text;
}

MirroredFolderSymbol mirroredFolderFallbackSymbol(const SharedFolderEntry& entry,
                                                  MirroredFolderKind kind) {
    // Tested before `canEdit`, so a device folder keeps its own symbol whatever its editing
    // rights.
    if (kind == MirroredFolderKind::device) return {"folder.badge.gearshape", true};
    if (entry.canEdit) return {"folder.badge.person.crop", true};
    return {"lock.doc", false};
}

std::optional<std::string> mirroredFolderBadge(const SharedFolderEntry& entry,
                                               MirroredFolderKind kind) {
    if (kind == MirroredFolderKind::device || entry.canEdit) return std::nullopt;
    return L10n::text("Read-only", "Read-only");
}

bool isCurrentMirroredFolder(const SharedFolderEntry& entry,
                             const std::optional<platform::URL>& plainFolderDirectory) {
    if (!plainFolderDirectory) return false;
    // Both paths are standardized first, so spellings that standardize alike match. The comparison
    // is for equality: browsing a subfolder does not select the row.
    return plainFolderDirectory->standardized().path() == entry.localURL.standardized().path();
}

std::vector<SharedFolderEntry> visibleDeviceFolders(const std::vector<SharedFolderEntry>& folders,
                                                    const std::vector<ZelkoLibrary>& libraries,
                                                    bool catalogListsZelko) {
    // Both conditions are needed to hide anything; with either one missing, the folders come back
    // unfiltered so they do not vanish from the sidebar.
    if (!catalogListsZelko || libraries.empty()) return folders;
    std::set<std::string> libraryKeys;
    for (const auto& library : libraries) libraryKeys.insert(library.id);
    std::vector<SharedFolderEntry> visible;
    // Library ids and device keys are compared as the same kind of string, and the folders that
    // remain keep their order.
    for (const auto& folder : folders)
        if (!libraryKeys.contains(folder.deviceKey())) visible.push_back(folder);
    return visible;
}

std::vector<DeviceFolderGroup> deviceFolderGroups(const std::vector<SharedFolderEntry>& visible) {
    std::vector<DeviceFolderGroup> groups;
    std::map<std::string, std::size_t> byKey;
    for (const auto& folder : visible) {
        const std::string key = folder.deviceKey();
        // `groups.size()` is the position a new group is about to take; a known key keeps its
        // earlier position. Keys A, B, A give A position 0 with two folders and B position 1 with
        // one. Positions are stored instead of pointers because growing the vector may move the
        // groups.
        auto [it, inserted] = byKey.try_emplace(key, groups.size());
        if (inserted) groups.push_back({key, {}, {}});
        groups[it->second].folders.push_back(folder);
    }
    for (auto& group : groups) {
        const auto named = std::ranges::find_if(
            group.folders, [](const SharedFolderEntry& folder) { return bool(folder.deviceName); });
        // `folders[0]` exists because a group is created only when a folder is about to join it. A
        // device name that is present but empty still counts as found.
        group.name = named != group.folders.end() ? *named->deviceName : group.folders[0].rootName;
    }
    // Sorting comes after naming, since it compares names, and after the last use of `byKey`,
    // whose positions it makes stale.
    std::ranges::stable_sort(groups, [](const DeviceFolderGroup& a, const DeviceFolderGroup& b) {
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return groups;
}

std::vector<SharedOwnerGroup> sharedOwnerGroups(const std::vector<SharedFolderEntry>& folders) {
    std::vector<SharedOwnerGroup> groups;
    std::map<std::string, std::size_t> byKey;
    for (const auto& folder : folders) {
        // A missing name and an empty one both become the key "", so they land in the same unnamed
        // group.
        const std::string key = folder.ownerDisplayName.value_or("");
        auto [it, inserted] = byKey.try_emplace(key, groups.size());
        if (inserted)
            groups.push_back({key.empty() ? std::nullopt : std::optional<std::string>(key), {}});
        groups[it->second].folders.push_back(folder);
    }
    std::ranges::stable_sort(groups, [](const SharedOwnerGroup& a, const SharedOwnerGroup& b) {
        // With at least one name missing, only named before unnamed is true; two unnamed groups
        // compare as equal. This keeps the ordering consistent and guards the dereferences below.
        if (!a.ownerName || !b.ownerName) return a.ownerName && !b.ownerName;
        return platform::Text::localizedStandardCompare(*a.ownerName, *b.ownerName) < 0;
    });
    return groups;
}

std::vector<platform::URL> sharedByMeURLs(const std::set<std::string>& sharedPaths) {
    std::vector<platform::URL> urls;
    for (const auto& path : sharedPaths) urls.push_back(platform::URL::fileURL(path, true));
    // The set yields paths in ascending order and the sort is stable, so folders with equal last
    // components stay in path order: "/a/Trip" before "/b/Trip".
    std::ranges::stable_sort(urls, [](const platform::URL& a, const platform::URL& b) {
        return platform::Text::localizedStandardCompare(a.lastPathComponent(),
                                                        b.lastPathComponent()) < 0;
    });
    return urls;
}

std::optional<std::string> sharedByMeSubtitle(std::optional<std::int64_t> photoCount,
                                              std::optional<std::int64_t> totalBytes) {
    if (!photoCount) return std::nullopt;
    // A count of 0 drops the size even when one is given: 0 photos with 500 bytes gives "0", while
    // an unknown count gives no text at all.
    return countWithByteSize(std::to_string(*photoCount),
                             *photoCount > 0 ? totalBytes : std::nullopt);
}

std::string sharedByMeTooltip() {
    return platform::L10n::text(
        "share.byMe.tooltip",
        "You share this folder through the cloud. The people you invited see previews, ratings "
        "and develop settings — the original files stay on this computer.");
}

}  // namespace quillmarsh

#include "app/sidebar/FolderRowText.hpp"

#include <cmath>
#include <cstdio>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "platform/L10n.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

FolderRowTitle folderRowTitle(const MappedFolder& folder) {
    const std::string name = folder.url.lastPathComponent();
    if (!folder.isPhoto) return {name, {}};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string> mirroredPhotoCount(const platform::URL& folder,
                                              const std::vector<SharedFolderEntry>& mirrored) {
    const std::string path = folder.standardized().path();
    std::vector<const SharedFolderEntry*> kept;
    for (const auto& entry : mirrored) {
        const std::string local = entry.localURL.standardized().path();
        if (local == path || local.starts_with(path + "/")) kept.push_back(&entry);
    }
    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1) return sidebarCountText(*kept.front());
    std::int64_t downloaded = 0, total = 0;
    for (const auto* entry : kept) {
        downloaded += std::int64_t(entry->downloadedPreviewCount);
        total += std::int64_t(entry->assetCount);
    }
    if (total == 0) return std::nullopt;
    return mirroredCountText(downloaded, total, std::nullopt);
}

std::optional<std::string> folderRowSubtitle(const MappedFolder& folder,
                                             const std::optional<FavoritePreview>& preview,
                                             const std::optional<std::string>& mirroredCount) {
    if (folder.isPhoto) {
        std::string text = platform::L10n::text("photo", "photo");
        if (preview && preview->totalBytes > 0)
            text += " · " + fileStyleByteCount(preview->totalBytes);
        const std::string parent = folder.url.deletingLastPathComponent().lastPathComponent();
        if (!parent.empty()) text += " · " + parent;
        return text;
    }
    if (mirroredCount) return mirroredCount;
    if (!preview) return std::nullopt;
    if (preview->photoCount < 1) return std::to_string(preview->photoCount);
    std::string text = std::to_string(preview->photoCount);
    if (preview->totalBytes >= 1) text += " · " + fileStyleByteCount(preview->totalBytes);
    return text;
}

std::optional<std::string> folderRowShownSubtitle(const MappedFolder& folder,
                                                  const std::optional<FavoritePreview>& preview,
                                                  const std::optional<std::string>& mirroredCount) {
    if (!folder.isAvailable)
        return platform::L10n::text("Disk not connected", "Disk not connected");
    return folderRowSubtitle(folder, preview, mirroredCount);
}

std::string folderRowHelp(const MappedFolder& folder, bool hasMirroredCount) {
    if (!folder.isAvailable)
        return platform::L10n::text(
            "This favourite lives on an external disk that is not connected. Reconnect it and "
            "the folder comes back by itself — nothing was removed.",
            "This favourite lives on an external disk that is not connected. Reconnect it and "
            "the folder comes back by itself — nothing was removed.");
    if (hasMirroredCount)
        return platform::L10n::text(
            "Photos in this cloud folder and its subfolders. “11/26” means 26 photos, 11 of them "
            "already downloaded to this computer; the rest arrive on their own.",
            "Photos in this cloud folder and its subfolders. “11/26” means 26 photos, 11 of them "
            "already downloaded to this computer; the rest arrive on their own.");
    return platform::L10n::text(
        "Photos in this folder and its subfolders. Page documents (PDF, SVG, AI, EPS) are not "
        "counted, so this can be lower than the grid's image count.",
        "Photos in this folder and its subfolders. Page documents (PDF, SVG, AI, EPS) are not "
        "counted, so this can be lower than the grid's image count.");
}

bool isCachingInside(std::string_view currentPath, std::string_view folderPath) {
    std::string prefix(folderPath);
    if (!prefix.ends_with('/')) prefix += '/';
    return currentPath.starts_with(prefix);
}

bool isOnExternalDisk(const MappedFolder& folder) {
    return platform::Volumes::externalVolumeRoot(folder.url.standardized().path()).has_value();
}

std::vector<FolderRowAccessory> folderRowAccessories(const MappedFolder& folder, bool caching,
                                                     bool isCurrent, bool isShared) {
    using Ink = FolderRowAccessory::Ink;
    using Kind = FolderRowAccessory::Kind;
    const auto text = [](std::string_view english) {
        return platform::L10n::text(english, english);
    };
    std::vector<FolderRowAccessory> accessories;
    if (folder.isAvailable && caching)
        accessories.push_back(
            {Kind::progress, {}, Ink::secondary, text("Caching thumbnails in this folder…")});
    if (isOnExternalDisk(folder)) {
        const bool available = folder.isAvailable;
        accessories.push_back(
            {Kind::disk, available ? "externaldrive.fill" : "externaldrive.badge.xmark",
             isCurrent ? Ink::onCurrentRow : (available ? Ink::secondary : Ink::orange),
             available ? text("On an external disk") : text("External disk not connected")});
    }
    if (isShared)
        accessories.push_back({Kind::shared, "person.crop.circle.badge.checkmark",
                               isCurrent ? Ink::onCurrentRow : Ink::accent,
                               text("Shared with other people via the cloud")});
    return accessories;
}

}  // namespace quillmarsh

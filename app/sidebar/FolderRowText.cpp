#include "app/sidebar/FolderRowText.hpp"

#include <cmath>
#include <cstdio>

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

std::optional<std::string> folderRowSubtitle(const MappedFolder& folder,
                                             const std::optional<FavoritePreview>& preview) {
    if (folder.isPhoto) {
        std::string text = platform::L10n::text("photo", "photo");
        if (preview && preview->totalBytes > 0)
            text += " · " + fileStyleByteCount(preview->totalBytes);
        const std::string parent = folder.url.deletingLastPathComponent().lastPathComponent();
        if (!parent.empty() && parent != "/") text += " · " + parent;
        return text;
    }
    if (!preview) return std::nullopt;
    if (preview->photoCount < 1) return std::to_string(preview->photoCount);
    std::string text = std::to_string(preview->photoCount);
    if (preview->totalBytes >= 1) text += " · " + fileStyleByteCount(preview->totalBytes);
    return text;
}

std::optional<std::string> folderRowShownSubtitle(const MappedFolder& folder,
                                                  const std::optional<FavoritePreview>& preview) {
    if (!folder.isAvailable)
        return platform::L10n::text("Disk not connected", "Disk not connected");
    return folderRowSubtitle(folder, preview);
}

std::string folderRowHelp(const MappedFolder& folder) {
    if (!folder.isAvailable)
        return platform::L10n::text(
            "This favourite lives on an external disk that is not connected. Reconnect it and "
            "the folder comes back by itself — nothing was removed.",
            "This favourite lives on an external disk that is not connected. Reconnect it and "
            "the folder comes back by itself — nothing was removed.");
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

}  // namespace quillmarsh

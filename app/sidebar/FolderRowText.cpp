#include "app/sidebar/FolderRowText.hpp"

#include <cmath>
#include <cstdio>

#include "platform/L10n.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// `value` with at most `decimals` digits after the point, trailing zeros dropped.
std::string trimmed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

}  // namespace

std::string fileStyleByteCount(std::int64_t bytes) {
    if (bytes == 0) return platform::L10n::text("Zero KB", "Zero KB");
    if (bytes == 1) return platform::L10n::text("1 byte", "1 byte");
    if (bytes < 1000 && bytes > -1000) return std::to_string(bytes) + " bytes";
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static constexpr Unit units[] = {
        {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    const double value = static_cast<double>(bytes);
    for (std::size_t k = 0; k < std::size(units); ++k) {
        const Unit& unit = units[k];
        const bool last = k + 1 == std::size(units);
        // A value that rounds up to the next unit is written in that unit.
        const double shown = value / unit.size;
        if (last || std::abs(shown) < 999.5) return trimmed(shown, unit.decimals) + " " + unit.name;
    }
    return {};
}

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

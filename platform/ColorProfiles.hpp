// The ICC profiles installed on the system (the system and user colour folders)
// and the description of a profile given as bytes, read with LittleCMS.
// Stateless; any thread. Nothing is cached: each walk reads the folders anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct InstalledColorProfile {
    std::uint32_t colorSpace = 0;            // ICC data colour-space signature
    std::optional<std::string> description;  // UTF-8; none when the profile has none
    std::filesystem::path path;
};

class ColorProfiles {
public:
    static constexpr std::uint32_t rgbColorSpace = 0x52474220;  // "RGB "

    ColorProfiles() = delete;

    // /usr/share/color/icc, then $XDG_DATA_HOME/color/icc (~/.local/share/color/icc).
    static std::vector<std::filesystem::path> installedProfileFolders();

    // Every file with the extension "icc" or "icm" (any case) below the folders,
    // folder by folder, each in path order; files LittleCMS cannot open are
    // left out, missing folders are skipped.
    static std::vector<InstalledColorProfile> installedProfiles();
    static std::vector<InstalledColorProfile> installedProfiles(
        const std::vector<std::filesystem::path>& folders);

    // The profile's description (English when it has several); none when the
    // bytes are not a profile or it has no description.
    static std::optional<std::string> description(std::span<const std::uint8_t> bytes);
};

}  // namespace platform

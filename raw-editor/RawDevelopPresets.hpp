// The user's develop presets: named develop payloads kept as one JSON file
// each ({"name", "payload"}) with an optional PNG thumbnail of the same base
// name in applicationSupport()/"Presets". Keeps nothing in memory; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

class RawDevelopPresets {
public:
    RawDevelopPresets() = delete;

    struct StoredPreset {
        std::string name;
        DevelopPayload payload;
    };
    struct Entry {
        std::string name;
        platform::URL fileURL;
        std::optional<platform::URL> thumbnailURL;
    };

    static std::filesystem::path presetsFolder();

    // Stores the payload under the trimmed name (replacing a preset of the
    // same name in any letter case in its own file) with the PNG bytes as its
    // thumbnail, or removes an old thumbnail without them. False for an empty
    // name, a presets folder that is a symbolic link, or a failed write
    // (logged).
    static bool savePreset(std::string_view name, const DevelopPayload& payload,
                           const std::optional<platform::Data>& thumbnailPNG = std::nullopt);
    // Readable presets with a name, newest first; unreadable files are left.
    static std::vector<Entry> listPresets();
    // Removes the preset file and its thumbnail; only inside the presets folder.
    static void deletePreset(const platform::URL& presetFile);
    // The preset file's content; an error for a file that is not a preset.
    static std::expected<StoredPreset, std::string> readPreset(const platform::URL& presetFile);
};

// The name with "/", "\" and ":" made "-", trimmed, without leading dots,
// "Preset" when nothing is left, and ".json".
std::string presetFileName(std::string_view name);
// The first free file for a new preset: the file name, else "-2", "-3" ...
platform::URL presetFileURL(std::string_view name);

}  // namespace cameraraw

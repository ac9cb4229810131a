// The OpenFX palette's presets: named sets of parameter values per plug-in,
// one JSON file each (with an optional PNG thumbnail beside it) in a folder
// per plug-in under Application Support "Mossgardener/OFXPresets". Stateless
// and synchronous; the palette calls it on the GUI thread. Messages go to the
// session log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"
#include "platform/Value.hpp"

namespace ofxhost {

struct OFXPresetEntry {
    std::string name;
    std::filesystem::path fileURL;
    std::optional<std::filesystem::path> thumbnailURL;  // when the file existed at listing
};

// One item of the palette's Presets menu, top to bottom.
struct OFXPresetMenuItem {
    enum class Kind { preset, noPresets, separator, save, manage, remove };
    Kind kind;
    std::string title;
    std::filesystem::path file;                  // preset and remove items
    std::optional<std::filesystem::path> image;  // the thumbnail of a preset item
    bool checked = false;                        // the preset holds the current values
};

struct OFXPluginPresets {
    // A preset file larger than this is not read.
    static constexpr std::uintmax_t maxFileSize = 1 << 20;

    static std::filesystem::path presetsRoot();
    // Not created.
    static std::filesystem::path presetsFolder(const std::string& pluginIdentifier);
    // By name as a file browser orders them; unreadable files are left out.
    static std::vector<OFXPresetEntry> list(const std::string& pluginIdentifier);
    // None (and a log line) when the file cannot be read or decoded.
    static std::optional<OFXParamDictionary> loadValues(const std::filesystem::path& file);
    // Overwrites the preset of the same name (ignoring case), else a new file.
    // `thumbnailPNG` replaces the thumbnail; none removes it.
    static bool save(const std::string& name, const std::string& pluginIdentifier,
                     const OFXParamDictionary& values,
                     const std::optional<platform::Data>& thumbnailPNG);
    // Only a "*.json" file in a plug-in folder of the presets root.
    static void remove(const std::filesystem::path& file);
    static std::filesystem::path newPresetFileURL(const std::string& name,
                                                  const std::string& pluginIdentifier);
    // "/", "\" and ":" become "-"; trimmed; leading dots removed; else `fallback`.
    static std::string fileSafeName(const std::string& name, const std::string& fallback);
    // The menu for the palette's current values to send; "Manage" is followed
    // by its submenu's delete items.
    static std::vector<OFXPresetMenuItem> menuItems(const std::string& pluginIdentifier,
                                                    const OFXParamDictionary& current);
    // The first preset holding the current values, else the label, made
    // unique against the preset names (ignoring case) with " 2", " 3", …
    static std::string suggestedPresetName(const std::string& pluginIdentifier,
                                           const std::string& pluginLabel,
                                           const OFXParamDictionary& current);
    // Same parameters, same component counts, the same printed components.
    static bool sameValues(const OFXParamDictionary& a, const OFXParamDictionary& b);
};

}  // namespace ofxhost

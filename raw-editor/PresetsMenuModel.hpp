// What the menu bar's "Presets" menu lists and does, apart from its drawing:
// one entry per saved preset (enabled with a selection), the favourites
// commands of the current folder, and applying a preset to the selection
// after the bulk confirmation. Main thread; the writes run as the develop
// clipboard arranges them.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"
#include "raw-editor/RawDevelopPresets.hpp"

namespace cameraraw {

struct PresetsMenuEntry {
    enum class Kind { preset, noPresets, separator, addCurrentFolder, removeCurrentFolder };
    Kind kind = Kind::preset;
    std::string title;
    bool enabled = false;
    std::string toolTip;
    std::optional<platform::URL> presetFile;
    std::optional<platform::URL> thumbnail;
    bool operator==(const PresetsMenuEntry&) const = default;
};

// Whether the current folder can be added to or removed from the favourites;
// none where no folder manager is installed (no favourites items).
struct FavouriteFolderState {
    bool canAdd = false;
    bool canRemove = false;
};

// The menu's entries; an unreadable preset stays listed (and is logged).
std::vector<PresetsMenuEntry> presetsMenuEntries(
    const std::vector<RawDevelopPresets::Entry>& presets, std::size_t selectionCount,
    std::optional<FavouriteFolderState> favourites);

// "Apply “Warm” to 2 photos?", in the user's language.
std::string bulkPresetQuestion(std::string_view title, std::size_t count);
// The other texts of that question's alert, in the user's language.
struct BulkPresetAlertTexts {
    std::string detail, apply, cancel, dontAskAgain;
};
BulkPresetAlertTexts bulkPresetAlertTexts();

// Asks whether to apply to several photos; answers the choice and whether
// "Don’t ask again" was ticked.
struct BulkAnswer {
    bool apply = false;
    bool dontAskAgain = false;
};
using BulkConfirmation = std::function<BulkAnswer(std::string_view question)>;

// Applies the preset file's payload to the targets as one "Apply Preset" step;
// with two or more targets asks first unless the skip flag is set (a ticked
// "Don’t ask again" with Apply sets it). The number of targets, or why
// nothing was applied ("unreadable" preset files are logged).
std::expected<std::size_t, std::string> applyPresetToSelection(
    const platform::URL& presetFile, const std::string& title,
    const std::vector<platform::URL>& targets, const BulkConfirmation& confirm);

}  // namespace cameraraw

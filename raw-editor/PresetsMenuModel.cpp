/*
 * Builds the Presets menu as plain entries and carries out the choice of a preset. The entries
 * depend on the saved presets, the size of the selection and the state of the current folder.
 * Applying runs its checks first (targets, readable file, confirmation) and writes only after all
 * have passed, so each error return leaves the sidecars untouched.
 */
#include "raw-editor/PresetsMenuModel.hpp"

#include <fmt/format.h>

#include "app/log/BufferedLogger.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"

namespace cameraraw {

using Kind = PresetsMenuEntry::Kind;
using platform::L10n;

namespace {

// The English wording is passed as both arguments, and the Italian table uses the same wording as
// its key, so a text changed here must be changed there too.
std::string text(std::string_view english) {
    return L10n::text(english, english);
}

}  // namespace

std::vector<PresetsMenuEntry> presetsMenuEntries(
    const std::vector<RawDevelopPresets::Entry>& presets, std::size_t selectionCount,
    std::optional<FavouriteFolderState> favourites) {
    std::vector<PresetsMenuEntry> entries;
    for (const RawDevelopPresets::Entry& preset : presets) {
        // The file is read just to log a problem; the result doesn't affect the entry. Every build
        // of the menu therefore reads every preset.
        if (!RawDevelopPresets::readPreset(preset.fileURL))
            quillmarsh::BufferedLogger::log("⚠️ preset unreadable: " +
                                            preset.fileURL.lastPathComponent());
        // With “Warm” and 3 images the tip reads "Apply “Warm” to 3 selected image(s)". The second
        // wording has no place for the count.
        const char* tip = selectionCount > 0 ? "Apply “%@” to %lld selected image(s)"
                                             : "Select one or more images to apply “%@”";
        entries.push_back({Kind::preset, preset.name, selectionCount > 0,
                           L10n::format(L10n::text(tip, tip), preset.name, selectionCount),
                           preset.fileURL, preset.thumbnailURL});
    }
    if (presets.empty())
        entries.push_back({Kind::noPresets, text("No saved presets"), false, {}, {}, {}});
    if (!favourites) return entries;
    entries.push_back({Kind::separator, {}, false, {}, {}, {}});
    entries.push_back({Kind::addCurrentFolder,
                       text("Add Current Folder to Favorites"),
                       favourites->canAdd,
                       {},
                       {},
                       {}});
    entries.push_back({Kind::removeCurrentFolder,
                       text("Remove Current Folder from Favorites"),
                       favourites->canRemove,
                       {},
                       {},
                       {}});
    return entries;
}

std::string bulkPresetQuestion(std::string_view title, std::size_t count) {
    using platform::L10n;
    // The count phrase is formatted first and then fills the second %@, after the title. A single
    // plural wording is enough, since the question is asked only from two targets up.
    const std::string photos = L10n::format(L10n::text("%lld photos", "%lld photos"), count);
    return L10n::format(L10n::text("Apply “%@” to %@?", "Apply “%@” to %@?"), title, photos);
}

BulkPresetAlertTexts bulkPresetAlertTexts() {
    using platform::L10n;
    const char* detail = "The develop settings already in their sidecars will be replaced.";
    return {L10n::text(detail, detail), L10n::text("Apply", "Apply"),
            L10n::text("Cancel", "Cancel"), L10n::text("Don’t ask again", "Don’t ask again")};
}

std::expected<std::size_t, std::string> applyPresetToSelection(
    const platform::URL& presetFile, const std::string& title,
    const std::vector<platform::URL>& targets, const BulkConfirmation& confirm) {
    if (targets.empty()) return std::unexpected("no images are selected");
    auto preset = RawDevelopPresets::readPreset(presetFile);
    if (!preset) {
        quillmarsh::BufferedLogger::log("⚠️ preset unreadable: " +
                                        presetFile.lastPathComponent());
        return std::unexpected(preset.error());
    }
    auto& defaults = platform::UserDefaults::standard();
    if (targets.size() >= 2 && !defaults.value(CameraRawDefaults::presetSkipBulkConfirm)) {
        // Without a confirm function the default answer has `apply` false, so a bulk apply is
        // refused, not carried out unasked.
        const BulkAnswer answer =
            confirm ? confirm(bulkPresetQuestion(title, targets.size())) : BulkAnswer{};
        // Declining returns before the flag is looked at, so "Don’t ask again" ticked with Cancel
        // is not stored.
        if (!answer.apply) return std::unexpected("the photos were left as they are");
        if (answer.dontAskAgain)
            defaults.set(CameraRawDefaults::presetSkipBulkConfirm.key(), platform::Value(true));
    }
    // All targets get the same whole payload, so one call takes the full list, unlike Paste
    // Special's merge per target.
    RawDevelopClipboard::applyAsUndoTransaction(preset->payload, targets, "APPLY_PRESET", title);
    quillmarsh::BufferedLogger::log(
        fmt::format("🎛️ preset “{}” applied to {} file(s)", title, targets.size()));
    return targets.size();
}

}  // namespace cameraraw

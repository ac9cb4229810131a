/*
 * Keeps develop presets as JSON files and holds no state between calls, so the folder itself is
 * the shared store. Saving searches listPresets for a preset of the same name to overwrite, and
 * otherwise takes a free file name from presetFileURL. Listing runs readPreset on the JSON files
 * and leaves out those it rejects. A thumbnail is found from the preset's path alone, so the two
 * files must keep the same base name.
 */
#include "raw-editor/RawDevelopPresets.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/log/BufferedLogger.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace fs = std::filesystem;
using platform::URL;
namespace FileSystem = platform::FileSystem;

namespace {

constexpr std::uint64_t maximumPresetBytes = 4 * 1024 * 1024;

// The folder, made when missing (a failure shows in what follows).
fs::path madeFolder() {
    const fs::path folder = RawDevelopPresets::presetsFolder();
    (void)FileSystem::createDirectories(folder);
    return folder;
}

// "Warm.json" gives "Warm.png". Only the last extension is replaced, so "v1.2.json" becomes
// "v1.2.png" and keeps its inner dot.
fs::path thumbnailPath(const fs::path& presetFile) {
    fs::path thumbnail = presetFile;
    return thumbnail.replace_extension("png");
}

}  // namespace

fs::path RawDevelopPresets::presetsFolder() {
    return platform::Paths::applicationSupport() / "Presets";
}

std::string presetFileName(std::string_view name) {
    std::string joined;
    // Left in place, a separator would turn the name into a path with folders: "a/b" becomes
    // "a-b".
    for (char c : name) joined += (c == '/' || c == '\\' || c == ':') ? '-' : c;
    std::string trimmed = platform::Text::trimWhitespace(joined);
    // For a name made of dots alone find_first_not_of gives npos, so erase clears the whole string
    // and the fallback below applies.
    trimmed.erase(0, trimmed.find_first_not_of('.'));
    if (trimmed.empty()) trimmed = "Preset";
    return trimmed + ".json";
}

URL presetFileURL(std::string_view name) {
    const fs::path folder = RawDevelopPresets::presetsFolder();
    const std::string fileName = presetFileName(name);
    fs::path candidate = folder / fileName;
    // Drops the five characters of ".json" so that the number goes before the extension: with
    // "Warm.json" and "Warm-2.json" taken, the result is "Warm-3.json".
    const std::string base = fileName.substr(0, fileName.size() - 5);
    for (int n = 2; FileSystem::exists(candidate) || FileSystem::stat(candidate, false); ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".json");
    return URL::fileURL(candidate.string());
}

std::expected<RawDevelopPresets::StoredPreset, std::string> RawDevelopPresets::readPreset(
    const URL& presetFile) {
    auto text = FileSystem::readUTF8(presetFile.path(), {maximumPresetBytes, true});
    if (!text) return std::unexpected(text.error().description());
    // With exceptions turned off a syntax error gives a discarded value, which is_object rejects.
    // The contains tests must come before the lookups, since operator[] on a const object requires
    // the key to exist.
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string() ||
        !json.contains("payload"))
        return std::unexpected(presetFile.lastPathComponent() + " is not a preset file");
    auto payload = DevelopPayload::fromJSON(json["payload"]);
    if (!payload) return std::unexpected(presetFile.lastPathComponent() + ": " + payload.error());
    return StoredPreset{json["name"].get<std::string>(), std::move(*payload)};
}

bool RawDevelopPresets::savePreset(std::string_view enteredName, const DevelopPayload& payload,
                                   const std::optional<platform::Data>& thumbnailPNG) {
    const std::string name = platform::Text::trimWhitespace(enteredName);
    if (name.empty()) return false;
    (void)madeFolder();
    // Saving "warm" when "Warm" exists reuses that file under its old file name and stores the new
    // spelling inside it.
    const std::string key = platform::Text::lowercased(name);
    URL file = presetFileURL(name);
    // The list is newest first, so among several files with the same name the latest one is
    // replaced.
    for (const Entry& entry : listPresets())
        if (platform::Text::lowercased(entry.name) == key) {
            file = entry.fileURL;
            break;
        }

    const nlohmann::json stored{{"name", name}, {"payload", payload.toJSON()}};
    // canonicalJSON serves only as a test here; its text is dropped and the dump of stored is
    // written. The test matters because dump would turn a NaN or an infinity into null.
    const auto json = DevelopPayload::canonicalJSON(payload)
                          ? std::optional<std::string>(stored.dump(2))
                          : std::nullopt;
    auto fail = [&](const std::string& reason) {
        quillmarsh::BufferedLogger::log("⚠️ preset save failed for “" + name +
                                        "”: " + reason);
        return false;
    };
    if (!json) return fail("the settings hold a number that is not finite");
    if (auto written = FileSystem::writeAtomically(file.path(), *json + "\n"); !written)
        return fail(written.error().description());

    // The preset is already written at this point, so a thumbnail that fails is logged and the
    // save still returns true.
    const fs::path thumbnail = thumbnailPath(file.path());
    if (thumbnailPNG && !thumbnailPNG->empty()) {
        const std::string_view bytes(reinterpret_cast<const char*>(thumbnailPNG->data()),
                                     thumbnailPNG->size());
        if (auto written = FileSystem::writeAtomically(thumbnail, bytes); !written)
            quillmarsh::BufferedLogger::log("⚠️ preset thumbnail write failed for “" + name +
                                            "”: " + written.error().description());
    } else {
        (void)FileSystem::removeItem(thumbnail);
    }
    quillmarsh::BufferedLogger::log("🎛️ preset saved: “" + name + "” → " +
                                    file.lastPathComponent() +
                                    (thumbnailPNG ? " (+ thumbnail)" : ""));
    return true;
}

std::vector<RawDevelopPresets::Entry> RawDevelopPresets::listPresets() {
    auto entries = FileSystem::listDirectory(madeFolder());
    if (!entries) return {};
    struct Dated {
        Entry entry;
        platform::Date modified;
    };
    std::vector<Dated> presets;
    for (const auto& item : *entries) {
        if (platform::FileFacts::lowercasedExtension(URL::fileURL(item.path.string())) != "json")
            continue;
        const URL url = URL::fileURL(item.path.string());
        auto preset = readPreset(url);
        if (!preset || preset->name.empty()) continue;
        auto info = FileSystem::stat(item.path);
        const fs::path thumbnail = thumbnailPath(item.path);
        // A file whose date cannot be read stays in the list under a fixed fallback date.
        presets.push_back(
            {{preset->name, url,
              FileSystem::exists(thumbnail) ? std::optional(URL::fileURL(thumbnail.string()))
                                            : std::nullopt},
             info ? info->modificationDate : platform::Date::fromReference(-63114076800.0)});
    }
    // Comparing b with a gives descending dates, and the stable sort keeps the directory's order
    // for equal ones. The dates are needed only for this step and are dropped below.
    std::ranges::stable_sort(
        presets, [](const Dated& a, const Dated& b) { return b.modified < a.modified; });
    std::vector<Entry> listed;
    for (Dated& preset : presets) listed.push_back(std::move(preset.entry));
    return listed;
}

// Compares the file's parent with the presets folder, so a file elsewhere or in a subfolder is
// ignored without a log line.
void RawDevelopPresets::deletePreset(const URL& presetFile) {
    if (presetFile.standardized().deletingLastPathComponent().path() !=
        URL::fileURL(presetsFolder().string()).standardized().path())
        return;
    // The JSON goes first: if its removal fails, the thumbnail stays with the preset that is still
    // there.
    if (auto removed = FileSystem::removeItem(presetFile.path()); !removed) {
        quillmarsh::BufferedLogger::log("⚠️ preset delete failed for " +
                                        presetFile.lastPathComponent() + ": " +
                                        removed.error().description());
        return;
    }
    (void)FileSystem::removeItem(thumbnailPath(presetFile.path()));
    quillmarsh::BufferedLogger::log("🎛️ preset deleted: " + presetFile.lastPathComponent());
}

}  // namespace cameraraw

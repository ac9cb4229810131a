/*
 * Turns parameter values into JSON preset records and back, and builds the Presets menu from them.
 * Reading goes through `readPreset`, which takes a record whole or refuses it; writing goes
 * through `encode`. The folder on disk is the only state: `list` reads it afresh on each call, and
 * `save`, `menuItems` and `suggestedPresetName` build on that list. A preset is known by the name
 * inside its record, not by its file name, while its thumbnail is found by the file's stem.
 */
#include "ofx-host/OFXPluginPresets.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/log/BufferedLogger.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace ofxhost {

namespace {

using quillmarsh::BufferedLogger;

// The parameter is an unsigned char because `std::tolower` is undefined for most negative values,
// which UTF-8 bytes above 0x7F are where char is signed.
std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct StoredPreset {
    std::string name;
    std::string pluginIdentifier;
    OFXParamDictionary overrides;
};

// The record of a preset file, or the reason it cannot be read.
std::expected<StoredPreset, std::string> readPreset(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(error.message());
    // Checked before the read, so an oversized file is never loaded. A file of exactly 1048576
    // bytes still passes.
    if (size > OFXPluginPresets::maxFileSize) return std::unexpected(std::string("file too large"));
    auto text = platform::FileSystem::readUTF8(file);
    if (!text) return std::unexpected(text.error().description());
    // The `false` turns exceptions off: a syntax error gives a discarded value, tested on the next
    // line.
    nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::unexpected(std::string("not JSON"));
    auto name = json.find("name");
    auto plugin = json.find("pluginIdentifier");
    auto overrides = json.find("overrides");
    if (name == json.end() || !name->is_string() || plugin == json.end() || !plugin->is_string() ||
        overrides == json.end() || !overrides->is_object())
        return std::unexpected(std::string("missing fields"));
    StoredPreset preset{name->get<std::string>(), plugin->get<std::string>(), {}};
    for (const auto& [param, components] : overrides->items()) {
        // One bad parameter refuses the whole preset, so a caller never gets half of its values.
        if (!components.is_array()) return std::unexpected(std::string("not a list of values"));
        OFXParamList list;
        for (const nlohmann::json& c : components) {
            if (c.is_string()) {
                list.push_back(c.get<std::string>());
            } else if (c.is_boolean()) {
                // A component is either text or a double, so a boolean becomes a number: `true` is
                // read as 1.0 and written as 1 at the next save.
                list.push_back(c.get<bool>() ? 1.0 : 0.0);
            } else if (c.is_number()) {
                list.push_back(c.get<double>());
            } else {
                return std::unexpected(std::string("not an OFX parameter value"));
            }
        }
        preset.overrides.emplace(param, std::move(list));
    }
    return preset;
}

// A number without a fractional part is written as an integer.
std::expected<nlohmann::json, std::string> encode(const OFXParamDictionary& values) {
    // Explicitly an object, because a default json value is null. With no parameters to store, the
    // record would then hold `null`, which `readPreset` refuses.
    nlohmann::json overrides = nlohmann::json::object();
    for (const auto& [param, list] : values) {
        // An empty list must likewise be written as `[]`, not `null`.
        nlohmann::json components = nlohmann::json::array();
        for (const OFXParamValue& value : list) {
            if (const std::string* text = std::get_if<std::string>(&value)) {
                components.push_back(*text);
                continue;
            }
            const double number = std::get<double>(value);
            // JSON has no NaN or infinity; the library would write `null`, and the preset could
            // not be read back.
            if (!std::isfinite(number))
                return std::unexpected("“" + param + "” is not a finite number");
            // 3.0 is written as 3 and 2.5 stays 2.5. The bound lies below 2^63 (about 9.22e18), so
            // the cast cannot overflow; 1e19 is written as a double.
            if (number == std::trunc(number) && std::fabs(number) < 9.0e18) {
                components.push_back(static_cast<std::int64_t>(number));
            } else {
                components.push_back(number);
            }
        }
        overrides[param] = std::move(components);
    }
    return overrides;
}

}  // namespace

std::filesystem::path OFXPluginPresets::presetsRoot() {
    return platform::Paths::applicationSupport() / "OFXPresets";
}

// The cleaned identifier has no path separators left, so a plug-in's folder sits directly under
// the root, the depth `remove` requires.
std::filesystem::path OFXPluginPresets::presetsFolder(const std::string& pluginIdentifier) {
    return presetsRoot() / fileSafeName(pluginIdentifier, "Plugin");
}

// The steps run in order: " ../Glow" becomes " ..-Glow", then "..-Glow", then "-Glow". Different
// names can give the same result ("a/b" and "a:b" both give "a-b"), so callers needing a free file
// use `newPresetFileURL`. The fallback is returned as given, without cleaning.
std::string OFXPluginPresets::fileSafeName(const std::string& name, const std::string& fallback) {
    std::string safe = name;
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '-');
    safe = platform::Text::trimWhitespace(safe);
    while (safe.starts_with(".")) safe.erase(0, 1);
    return safe.empty() ? fallback : safe;
}

std::vector<OFXPresetEntry> OFXPluginPresets::list(const std::string& pluginIdentifier) {
    std::vector<OFXPresetEntry> entries;
    auto listing = platform::FileSystem::listDirectory(presetsFolder(pluginIdentifier));
    // A folder that cannot be listed counts as one without presets.
    if (!listing) return entries;
    for (const platform::DirectoryEntry& item : *listing) {
        // Passes over the thumbnails lying beside the records; "Glow.JSON" is accepted too.
        if (lowercasedASCII(item.path.extension().string()) != ".json") continue;
        auto preset = readPreset(item.path);
        // `readPreset` accepts an empty name, but a menu item could not show it, so such a record
        // is dropped here.
        if (!preset || preset->name.empty()) continue;
        std::filesystem::path thumbnail = item.path;
        thumbnail.replace_extension(".png");
        OFXPresetEntry entry{preset->name, item.path, std::nullopt};
        if (platform::FileSystem::exists(thumbnail)) entry.thumbnailURL = thumbnail;
        entries.push_back(std::move(entry));
    }
    // Names that compare equal keep their listing order. The order matters beyond display: `save`
    // and `suggestedPresetName` take the first match.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return entries;
}

std::optional<OFXParamDictionary> OFXPluginPresets::loadValues(const std::filesystem::path& file) {
    auto preset = readPreset(file);
    if (!preset) {
        BufferedLogger::log("⚠️ OFX preset unreadable: " + file.filename().string());
        return std::nullopt;
    }
    return std::move(preset->overrides);
}

// Gives a path that is free at the time of the call and creates nothing. With "Glow.json" and
// "Glow-2.json" present, "Glow" gives "Glow-3.json". The test is on files, not preset names, so an
// unreadable file that `list` leaves out is not overwritten either.
std::filesystem::path OFXPluginPresets::newPresetFileURL(const std::string& name,
                                                         const std::string& pluginIdentifier) {
    const std::filesystem::path folder = presetsFolder(pluginIdentifier);
    const std::string base = fileSafeName(name, "Preset");
    std::filesystem::path candidate = folder / (base + ".json");
    for (long n = 2; platform::FileSystem::exists(candidate); ++n)
        candidate = folder / (base + "-" + std::to_string(n) + ".json");
    return candidate;
}

bool OFXPluginPresets::save(const std::string& name, const std::string& pluginIdentifier,
                            const OFXParamDictionary& values,
                            const std::optional<platform::Data>& thumbnailPNG) {
    const std::string trimmed = platform::Text::trimWhitespace(name);
    if (trimmed.empty()) return false;
    // The result of creating the folder is ignored; if the folder is missing, the write below
    // fails and is reported there.
    const std::filesystem::path folder = presetsFolder(pluginIdentifier);
    (void)platform::FileSystem::createDirectories(folder);

    std::filesystem::path file;
    // Saving "GLOW" over a preset "Glow" keeps its file and changes the name in the record.
    // Matching by file name would miss presets whose file carries a number.
    for (const OFXPresetEntry& entry : list(pluginIdentifier)) {
        if (platform::Text::lowercased(entry.name) == platform::Text::lowercased(trimmed)) {
            file = entry.fileURL;
            break;
        }
    }
    if (file.empty()) file = newPresetFileURL(trimmed, pluginIdentifier);

    // Encoded before anything is written, so a value that is not finite leaves an existing preset
    // as it was.
    auto overrides = encode(values);
    std::string failure;
    if (!overrides) {
        failure = overrides.error();
    } else {
        nlohmann::json record = {
            {"name", trimmed}, {"overrides", *overrides}, {"pluginIdentifier", pluginIdentifier}};
        if (auto written = platform::FileSystem::writeAtomically(file, record.dump(2) + "\n");
            !written)
            failure = written.error().description();
    }
    if (!failure.empty()) {
        BufferedLogger::log("⚠️ OFX preset save failed for “" + trimmed + "”: " + failure);
        return false;
    }

    std::filesystem::path thumbnail = file;
    thumbnail.replace_extension(".png");
    // Empty data counts as no thumbnail. The old picture is then removed, since it would show the
    // values just overwritten. A failed thumbnail write is only logged: the preset itself is
    // already saved.
    if (thumbnailPNG && !thumbnailPNG->empty()) {
        if (auto written = platform::FileSystem::writeAtomically(thumbnail, *thumbnailPNG);
            !written)
            BufferedLogger::log("⚠️ OFX preset thumbnail write failed for “" + trimmed +
                                "”: " + written.error().description());
    } else {
        (void)platform::FileSystem::removeItem(thumbnail);
    }
    BufferedLogger::log("🎛️ OFX preset saved: “" + trimmed + "” (" +
                        std::to_string(values.size()) + " params) → " + folder.filename().string() +
                        "/" + file.filename().string() + (thumbnailPNG ? " (+ thumbnail)" : ""));
    return true;
}

void OFXPluginPresets::remove(const std::filesystem::path& file) {
    // Normalised first, so that the parents compared below are the real ones:
    // "OFXPresets/A/../x.json" becomes "OFXPresets/x.json", which is one level too high and is
    // refused.
    const std::filesystem::path standardized = file.lexically_normal();
    if (standardized.parent_path().parent_path() != presetsRoot().lexically_normal() ||
        lowercasedASCII(standardized.extension().string()) != ".json")
        return;
    // The record goes first. If that fails, the thumbnail stays with the preset that is still
    // listed.
    if (auto removed = platform::FileSystem::removeItem(standardized); !removed) {
        BufferedLogger::log("⚠️ OFX preset delete failed for " + file.filename().string() +
                            ": " + removed.error().description());
        return;
    }
    std::filesystem::path thumbnail = standardized;
    thumbnail.replace_extension(".png");
    (void)platform::FileSystem::removeItem(thumbnail);
    BufferedLogger::log("🎛️ OFX preset deleted: " + file.filename().string());
}

namespace {

// Reads the file again, since an entry carries no values. A file that has become unreadable counts
// as not matching.
bool holds(const OFXPresetEntry& entry, const OFXParamDictionary& current) {
    auto values = OFXPluginPresets::loadValues(entry.fileURL);
    return values && OFXPluginPresets::sameValues(*values, current);
}

}  // namespace

// Without presets the menu has three items: the notice, a separator and save. With two presets it
// has eight: both presets, separator, save, separator, manage and two deletes. Several presets can
// be checked at once if they hold the same values.
std::vector<OFXPresetMenuItem> OFXPluginPresets::menuItems(const std::string& pluginIdentifier,
                                                           const OFXParamDictionary& current) {
    using Kind = OFXPresetMenuItem::Kind;
    const std::vector<OFXPresetEntry> entries = list(pluginIdentifier);
    std::vector<OFXPresetMenuItem> items;
    for (const OFXPresetEntry& entry : entries)
        items.push_back(
            {Kind::preset, entry.name, entry.fileURL, entry.thumbnailURL, holds(entry, current)});
    if (entries.empty()) items.push_back({Kind::noPresets, "No saved presets", {}, {}, false});
    items.push_back({Kind::separator, "", {}, {}, false});
    items.push_back({Kind::save, "Save preset…", {}, {}, false});
    if (!entries.empty()) {
        items.push_back({Kind::separator, "", {}, {}, false});
        items.push_back({Kind::manage, "Manage", {}, {}, false});
        for (const OFXPresetEntry& entry : entries)
            items.push_back(
                {Kind::remove, "Delete “" + entry.name + "”", entry.fileURL, {}, false});
    }
    return items;
}

std::string OFXPluginPresets::suggestedPresetName(const std::string& pluginIdentifier,
                                                  const std::string& pluginLabel,
                                                  const OFXParamDictionary& current) {
    const std::vector<OFXPresetEntry> entries = list(pluginIdentifier);
    // Offering the matching preset's own name means that saving under it updates that preset
    // instead of adding a copy.
    for (const OFXPresetEntry& entry : entries)
        if (holds(entry, current)) return entry.name;
    std::vector<std::string> taken;
    for (const OFXPresetEntry& entry : entries)
        taken.push_back(platform::Text::lowercased(entry.name));
    // Ignores case as `save` does; otherwise a name offered as new could overwrite an existing
    // preset.
    auto isTaken = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), platform::Text::lowercased(name)) !=
               taken.end();
    };
    if (!isTaken(pluginLabel)) return pluginLabel;
    // With "Blur" and "blur 2" taken, the label "Blur" gives "Blur 3". The loop ends because the
    // list of taken names is finite.
    for (long n = 2;; ++n) {
        const std::string candidate = pluginLabel + " " + std::to_string(n);
        if (!isTaken(candidate)) return candidate;
    }
}

bool OFXPluginPresets::sameValues(const OFXParamDictionary& a, const OFXParamDictionary& b) {
    // With equal sizes, finding each name of `a` in `b` is enough; no second pass is needed for
    // names only in `b`.
    if (a.size() != b.size()) return false;
    for (const auto& [param, list] : a) {
        auto other = b.find(param);
        if (other == b.end() || other->second.size() != list.size()) return false;
        // The comparison is as fine as the text `OFXParamValueText` gives, not as the bits of the
        // doubles.
        for (std::size_t i = 0; i < list.size(); ++i)
            if (OFXParamValueText(list[i]) != OFXParamValueText(other->second[i])) return false;
    }
    return true;
}

}  // namespace ofxhost

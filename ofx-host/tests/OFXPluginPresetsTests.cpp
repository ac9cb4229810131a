/*
 * Tests presets kept as JSON files in one folder per plug-in, each with an optional PNG thumbnail
 * beside it, and the menu built from them. Names are turned into file-safe names for the disk,
 * while the JSON keeps the name as typed. The tests save through the real code, or write damaged
 * files by hand, then list, load and delete. Presets stay on disk between tests, so each one that
 * lists them clears its folder or the whole root first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/log/BufferedLogger.hpp"
#include "ofx-host/OFXPluginPresets.hpp"
#include "platform/FileSystem.hpp"

namespace ofxhost {
namespace {

using Presets = OFXPluginPresets;

// A file that cannot be opened gives an empty string, which then fails the comparison in the
// caller.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::filesystem::path& file, const std::string& text) {
    // The hand-written files may come before any save has made the folder, and an output stream
    // does not create directories.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::vector<std::string> namesOf(const std::vector<OFXPresetEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

class OFXPresets : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(Presets::presetsRoot());
        plugin_ = "org.example.gain";
    }
    // Ends the capture started with CaptureStdout, so it can be called once per capture. The
    // logger is buffered: without the flush, lines still queued would miss the captured text.
    std::string logged() {
        quillmarsh::BufferedLogger::shared().flushSynchronously();
        return ::testing::internal::GetCapturedStdout();
    }
    std::string plugin_;
};

TEST(OFXPresetNames, FileSafeNames) {
    struct Case {
        std::string name, expected;
    };
    // Outer blanks are trimmed before leading dots are removed, which is why ". dot" keeps the
    // space that followed its dot. "..." has nothing left afterwards and falls back to "Preset",
    // as an empty name does.
    for (const Case& c :
         {Case{"Warm look", "Warm look"}, Case{"a//b", "a--b"}, Case{"x\\y:z", "x-y-z"},
          Case{"  padded \n", "padded"}, Case{"..hidden", "hidden"}, Case{". dot", " dot"},
          Case{"...", "Preset"}, Case{"", "Preset"}, Case{"café ☕", "café ☕"}}) {
        EXPECT_EQ(Presets::fileSafeName(c.name, "Preset"), c.expected) << c.name;
    }
    // Folder names follow the same replacement rule, with "Plugin" as the fallback for an empty
    // identifier.
    EXPECT_EQ(Presets::presetsFolder("").filename(), "Plugin");
    EXPECT_EQ(Presets::presetsFolder("a:b").filename(), "a-b");
}

TEST_F(OFXPresets, SavedPresetsListByNameAndLoadBack) {
    const OFXParamDictionary values{
        {"gain", {2.0}}, {"tint", {0.5, 0.25, 1.0}}, {"mode", {std::string("hard")}}};
    ASSERT_TRUE(Presets::save(" Look 10 ", plugin_, values, std::nullopt));
    ASSERT_TRUE(Presets::save("look 2", plugin_, {{"gain", {1.5}}}, platform::Data{1, 2, 3}));
    ASSERT_TRUE(Presets::save("Look/2", plugin_, {}, std::nullopt));

    const auto entries = Presets::list(plugin_);
    // Sorting ignores case and compares digits as numbers, so 2 comes before 10. Plain character
    // order would put "Look 10" first.
    EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"look 2", "Look 10", "Look/2"}));
    EXPECT_EQ(entries[0].fileURL.filename(), "look 2.json");
    ASSERT_TRUE(entries[0].thumbnailURL);
    EXPECT_EQ(contents(*entries[0].thumbnailURL), std::string("\x01\x02\x03"));
    // The slash survives in the listed name but becomes a dash in the file name.
    EXPECT_EQ(entries[2].fileURL.filename(), "Look-2.json");
    EXPECT_FALSE(entries[1].thumbnailURL);

    // Pins the exact text on disk: keys in sorted order, whole numbers without a decimal part, the
    // name already trimmed of its blanks, and a newline at the end.
    EXPECT_EQ(contents(entries[1].fileURL),
              "{\n  \"name\": \"Look 10\",\n  \"overrides\": {\n    \"gain\": [\n      2\n    ],\n"
              "    \"mode\": [\n      \"hard\"\n    ],\n    \"tint\": [\n      0.5,\n      0.25,\n"
              "      1\n    ]\n  },\n  \"pluginIdentifier\": \"org.example.gain\"\n}\n");
    const auto loaded = Presets::loadValues(entries[1].fileURL);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(Presets::sameValues(*loaded, values));
    // Having the same "gain" is not enough; a preset with further parameters is different. The
    // next check shows that the number 2.0 and the text "2.0" differ as well.
    EXPECT_FALSE(Presets::sameValues(*loaded, {{"gain", {2.0}}}));
    EXPECT_FALSE(Presets::sameValues({{"gain", {2.0}}}, {{"gain", {std::string("2.0")}}}));

    // The same name in other letters overwrites; the same file-safe name makes "-2".
    ASSERT_TRUE(Presets::save("LOOK 10", plugin_, {{"gain", {3.0}}}, std::nullopt));
    ASSERT_TRUE(Presets::save("Look:2", plugin_, {}, std::nullopt));
    const auto after = Presets::list(plugin_);
    // Still one "Look 10" entry, now in the new spelling, and "Look:2" beside "Look/2" as a preset
    // of its own.
    EXPECT_EQ(namesOf(after), (std::vector<std::string>{"look 2", "LOOK 10", "Look:2", "Look/2"}));
    // "Look:2" also maps to "Look-2", which the file of "Look/2" already holds, so it takes the
    // next free number.
    EXPECT_EQ(after[2].fileURL.filename(), "Look-2-2.json");
    EXPECT_EQ(Presets::loadValues(after[1].fileURL)->at("gain"), OFXParamList{3.0});
    // A name of nothing but blanks is refused; the fallback for file names does not apply to
    // saving.
    EXPECT_FALSE(Presets::save(" \n", plugin_, {}, std::nullopt));

    // Case is ignored beyond ASCII too.
    ASSERT_TRUE(Presets::save("été", plugin_, {{"gain", {1.0}}}, std::nullopt));
    ASSERT_TRUE(Presets::save("Été", plugin_, {{"gain", {4.0}}}, std::nullopt));
    const auto accented = Presets::list(plugin_);
    // Four presets from before plus one: the second spelling replaced the first instead of adding
    // a sixth.
    ASSERT_EQ(accented.size(), 5u);
    const auto ete = std::ranges::find(accented, std::string("Été"), &OFXPresetEntry::name);
    ASSERT_NE(ete, accented.end());
    EXPECT_EQ(Presets::loadValues(ete->fileURL)->at("gain"), OFXParamList{4.0});
}

TEST_F(OFXPresets, CorruptFilesAreReportedAndSkipped) {
    const auto folder = Presets::presetsFolder(plugin_);
    // Three ways to be unreadable: a null inside a value list, JSON cut off in the middle, and an
    // empty name.
    write(folder / "bad.json",
          "{\"name\": \"Bad\", \"overrides\": {\"gain\": [null]}, "
          "\"pluginIdentifier\": \"x\"}");
    write(folder / "torn.json", "{\"name\": \"Torn\", \"overr");
    write(folder / "nameless.JSON",
          "{\"name\": \"\", \"overrides\": {}, \"pluginIdentifier\": \"x\"}");
    // This one must load. The upper-case extension is accepted, the unknown key is ignored, and
    // the identifier "x" need not match the folder. Booleans become 1.0 and 0.0.
    write(folder / "flags.JSON",
          "{\"name\": \"Flags\", \"overrides\": {\"on\": [true, false, 7, "
          "1.25, \"t\"]}, \"pluginIdentifier\": \"x\", \"extra\": 1}");
    write(folder / "notes.txt", "{}");
    EXPECT_EQ(namesOf(Presets::list(plugin_)), std::vector<std::string>{"Flags"});
    EXPECT_EQ(Presets::loadValues(folder / "flags.JSON")->at("on"),
              (OFXParamList{1.0, 0.0, 7.0, 1.25, std::string("t")}));

    ::testing::internal::CaptureStdout();
    // Loading a damaged file and a missing one give the same result and the same kind of log line,
    // naming only the file.
    EXPECT_FALSE(Presets::loadValues(folder / "bad.json"));
    EXPECT_FALSE(Presets::loadValues(folder / "missing.json"));
    const std::string out = logged();
    EXPECT_NE(out.find("⚠️ OFX preset unreadable: bad.json"), std::string::npos) << out;
    EXPECT_NE(out.find("⚠️ OFX preset unreadable: missing.json"), std::string::npos);
}

TEST_F(OFXPresets, AValueThatJSONCannotHoldFailsTheSave) {
    ::testing::internal::CaptureStdout();
    // JSON has no way to write NaN, so the save fails with the parameter named and leaves no
    // preset in the list.
    EXPECT_FALSE(Presets::save("Broken", plugin_, {{"gain", {std::nan("")}}}, std::nullopt));
    EXPECT_NE(
        logged().find(
            "⚠️ OFX preset save failed for “Broken”: “gain” is not a finite number"),
        std::string::npos);
    EXPECT_TRUE(Presets::list(plugin_).empty());
}

TEST_F(OFXPresets, DeletingTouchesOnlyPresetFiles) {
    // Saved with a thumbnail so that "Keep.png" exists next to the JSON file.
    ASSERT_TRUE(Presets::save("Keep", plugin_, {}, platform::Data{9}));
    const auto entry = Presets::list(plugin_).at(0);
    const auto outside = Presets::presetsRoot().parent_path() / "other.json";
    write(outside, "{}");
    const auto thumbnailOnly = Presets::presetsFolder(plugin_) / "Keep.png";

    // Three requests that must do nothing: a JSON file outside the presets root, a thumbnail on
    // its own, and a path that starts in the plug-in's folder but climbs out of it through "..".
    Presets::remove(outside);
    Presets::remove(thumbnailOnly);
    Presets::remove(Presets::presetsFolder(plugin_) / ".." / ".." / "other.json");
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::exists(thumbnailOnly));

    ::testing::internal::CaptureStdout();
    // Deleting the JSON file takes its thumbnail along, which the refused call on the PNG alone
    // did not.
    Presets::remove(entry.fileURL);
    EXPECT_NE(logged().find("🎛️ OFX preset deleted: Keep.json"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(entry.fileURL));
    EXPECT_FALSE(std::filesystem::exists(thumbnailOnly));
}

}  // namespace
}  // namespace ofxhost

namespace ofxhost {
namespace {

using Kind = OFXPresetMenuItem::Kind;

// Reduces the menu to kinds and titles so that its whole order can be compared at once; check
// marks, images and files are checked separately.
std::vector<std::pair<Kind, std::string>> shapeOf(const std::vector<OFXPresetMenuItem>& items) {
    std::vector<std::pair<Kind, std::string>> shape;
    for (const auto& item : items) shape.emplace_back(item.kind, item.title);
    return shape;
}

TEST(OFXPresetMenu, ListsPresetsWithTheCurrentOnesCheckedAndSuggestsANewName) {
    const std::string plugin = "org.example.menu";
    // There is no fixture here to clear the root, so the test empties the folder of its own
    // identifier.
    std::filesystem::remove_all(OFXPluginPresets::presetsFolder(plugin));
    // With nothing saved, a placeholder takes the place of the list, and the part for managing and
    // deleting is left out.
    EXPECT_EQ(shapeOf(OFXPluginPresets::menuItems(plugin, {})),
              (std::vector<std::pair<Kind, std::string>>{{Kind::noPresets, "No saved presets"},
                                                         {Kind::separator, ""},
                                                         {Kind::save, "Save preset…"}}));
    EXPECT_EQ(OFXPluginPresets::suggestedPresetName(plugin, "Gain", {}), "Gain");

    const OFXParamDictionary warm{{"gain", {2.0}}};
    ASSERT_TRUE(OFXPluginPresets::save("gain", plugin, {}, std::nullopt));
    ASSERT_TRUE(OFXPluginPresets::save("Gain 2", plugin, warm, platform::Data{1}));
    ASSERT_TRUE(OFXPluginPresets::save("Also warm", plugin, warm, std::nullopt));

    const auto items = OFXPluginPresets::menuItems(plugin, warm);
    EXPECT_EQ(shapeOf(items),
              (std::vector<std::pair<Kind, std::string>>{{Kind::preset, "Also warm"},
                                                         {Kind::preset, "gain"},
                                                         {Kind::preset, "Gain 2"},
                                                         {Kind::separator, ""},
                                                         {Kind::save, "Save preset…"},
                                                         {Kind::separator, ""},
                                                         {Kind::manage, "Manage"},
                                                         {Kind::remove, "Delete “Also warm”"},
                                                         {Kind::remove, "Delete “gain”"},
                                                         {Kind::remove, "Delete “Gain 2”"}}));
    // Check marks go by values, not names. Both presets saved with "warm" are checked, and "gain",
    // saved without values, is not.
    EXPECT_TRUE(items[0].checked);
    EXPECT_FALSE(items[1].checked);
    EXPECT_TRUE(items[2].checked);
    EXPECT_TRUE(items[2].image);
    // A delete entry carries the same file as the preset entry it belongs to, here "Gain 2".
    EXPECT_EQ(items[9].file, items[2].file);

    // When the current values match a saved preset its name is offered, and of the two matches the
    // first in the list wins.
    EXPECT_EQ(OFXPluginPresets::suggestedPresetName(plugin, "Gain", warm), "Also warm");
    // No preset holds 3.0, so a new name is needed. "Gain" is taken by "gain", as case is ignored,
    // and "Gain 2" exists too, which leaves 3.
    EXPECT_EQ(OFXPluginPresets::suggestedPresetName(plugin, "Gain", {{"gain", {3.0}}}), "Gain 3");
    ASSERT_TRUE(OFXPluginPresets::save("ÉCLAT", plugin, {}, std::nullopt));
    // The accented capitals of "ÉCLAT" also count as the same name, so the suggestion moves on to
    // 2.
    EXPECT_EQ(OFXPluginPresets::suggestedPresetName(plugin, "éclat", {{"gain", {3.0}}}), "éclat 2");
}

}  // namespace
}  // namespace ofxhost

/*
 * Checks the preset store and the LUT lookup against real files in scratch folders. Presets are
 * saved, listed, read and deleted through their folder, including names that collide, files that
 * do not parse and folders that are links. For LUTs, base tables are copied from the resource
 * folder into the LUT folder, which is then indexed by name. That index is kept once built, so a
 * test that changes the resource folder has to reset it before the next lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "camera-raw/LUTReferences.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-editor/RawDevelopPresets.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;

void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line runs.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(path.filename().string());
    return result;
}

class PresetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(RawDevelopPresets::presetsFolder());
        fs::remove_all(lutFolderPath());
        resources = platform::testing::makeScratchFolder("resources");
        fs::create_directories(resources / "BaseLUTs");
        write(resources / "BaseLUTs" / "Teal.cube", "base teal");
        write(resources / "BaseLUTs" / "Warm.cube", "base warm");
        // The folder is set before the index is reset, so the next lookup is built from these base
        // LUTs.
        setResourceFolderForTesting(resources);
        resetLUTIndexForTesting();
    }
    void TearDown() override {
        setResourceFolderForTesting(std::nullopt);
        resetLUTIndexForTesting();
        fs::remove_all(RawDevelopPresets::presetsFolder());
    }

    // Directory iteration has no fixed order, so the names are sorted by their bytes. Capitals
    // come before small letters, and "a-b-2.json" before "a-b.json" because '-' sorts before '.'.
    std::vector<std::string> files() const {
        std::vector<std::string> listed;
        for (const auto& e : fs::directory_iterator(RawDevelopPresets::presetsFolder()))
            listed.push_back(e.path().filename().string());
        std::ranges::sort(listed);
        return listed;
    }

    fs::path resources;
};

TEST_F(PresetStoreTest, FileNamesAreSafeWhateverTheName) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Slashes and colons become dashes, and leading dots and outer spaces are dropped.
    // "../../etc/x" turns into "..-..-etc-x" and then "-..-etc-x", while "..." leaves nothing and
    // falls back to "Preset".
    for (const Case& c :
         {Case{"a/b:c", "a-b-c.json"}, Case{".hidden", "hidden.json"}, Case{"...", "Preset.json"},
          Case{"../../etc/x", "-..-etc-x.json"}, Case{"  Warm  ", "Warm.json"}})
        EXPECT_EQ(presetFileName(c.name), c.file) << c.name;
}

TEST_F(PresetStoreTest, SaveReplacesByNameInAnyCaseAndListsNewestFirst) {
    DevelopPayload warm;
    warm.values[1] = 30;
    ASSERT_TRUE(RawDevelopPresets::savePreset("  Warm  ", warm, platform::Data{1, 2, 3}));
    EXPECT_EQ(files(), (std::vector<std::string>{"Warm.json", "Warm.png"}));
    warm.values[1] = 40;
    // The name matches the existing preset without regard to case, so its file is reused. No
    // thumbnail is passed, so the earlier one must go or it would show the old look.
    ASSERT_TRUE(RawDevelopPresets::savePreset("WARM", warm));
    EXPECT_EQ(files(), std::vector<std::string>{"Warm.json"});  // old thumbnail gone
    ASSERT_TRUE(RawDevelopPresets::savePreset("a/b", DevelopPayload{}));
    // Both names turn into "a-b", but they are different presets, so the second file gets "-2"
    // instead of replacing the first.
    ASSERT_TRUE(RawDevelopPresets::savePreset("a:b", DevelopPayload{}));
    // A name of nothing but white space is refused, and no file is written.
    EXPECT_FALSE(RawDevelopPresets::savePreset(" \n", DevelopPayload{}));
    EXPECT_EQ(files(), (std::vector<std::string>{"Warm.json", "a-b-2.json", "a-b.json"}));

    const fs::path folder = RawDevelopPresets::presetsFolder();
    // Four files that must not be listed: one that is not JSON, one without a name, one with an
    // empty name and one whose values are not an array.
    write(folder / "broken.json", "{not json");
    write(folder / "nameless.json", R"({"payload": {"values": []}})");
    write(folder / "empty.json", R"({"name": "", "payload": {"values": []}})");
    write(folder / "badpayload.json", R"({"name": "x", "payload": {"values": "no"}})");
    // Sets the times explicitly, because files saved in quick succession may carry equal ones. The
    // expected order is then Warm, a-b-2 an hour older, a-b two hours older.
    const fs::file_time_type base = fs::last_write_time(folder / "Warm.json");
    fs::last_write_time(folder / "a-b.json", base - std::chrono::hours(2));
    fs::last_write_time(folder / "a-b-2.json", base - std::chrono::hours(1));

    const auto listed = RawDevelopPresets::listPresets();
    ASSERT_EQ(listed.size(), 3u);
    // The preset shows the name of the last save, although its file is still called Warm.json.
    EXPECT_EQ(listed[0].name, "WARM");
    EXPECT_EQ(listed[1].name, "a:b");
    EXPECT_EQ(listed[2].name, "a/b");
    const auto read = RawDevelopPresets::readPreset(listed[0].fileURL);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payload.values[1], 40);
    EXPECT_TRUE(fs::exists(folder / "broken.json"));  // left alone
}

TEST_F(PresetStoreTest, DeleteActsOnlyInsideThePresetsFolder) {
    ASSERT_TRUE(RawDevelopPresets::savePreset("Cool", DevelopPayload{}, platform::Data{9}));
    const fs::path outside = platform::testing::makeScratchFolder("outside") / "Cool.json";
    write(outside, "{}");
    RawDevelopPresets::deletePreset(URL::fileURL(outside.string()));
    // This path begins with the presets folder's own path but leads to a sibling folder, so
    // comparing the start of the text would not be enough.
    RawDevelopPresets::deletePreset(URL::fileURL(
        (RawDevelopPresets::presetsFolder() / ".." / "Presets-x" / "Cool.json").string()));
    EXPECT_TRUE(fs::exists(outside));
    RawDevelopPresets::deletePreset(
        URL::fileURL((RawDevelopPresets::presetsFolder() / "Cool.json").string()));
    // The thumbnail saved with the preset has to go as well, or Cool.png would still be listed.
    EXPECT_TRUE(files().empty());
}

// A presets folder the user linked to another place is the folder used, and
// a preset file linked into the folder is a preset like any other.
TEST_F(PresetStoreTest, AFolderThatIsASymbolicLinkIsUsedWhereItLeads) {
    const fs::path elsewhere = platform::testing::makeScratchFolder("elsewhere");
    const fs::path shared = platform::testing::makeScratchFolder("shared");
    write(elsewhere / "Keep.json", R"({"name": "Keep", "payload": {"values": []}})");
    write(shared / "Linked.json", R"({"name": "Linked", "payload": {"values": []}})");
    fs::create_symlink(shared / "Linked.json", elsewhere / "Linked.json");
    // SetUp removed the presets folder itself. Its parent must exist before a link can be made in
    // its place.
    fs::create_directories(RawDevelopPresets::presetsFolder().parent_path());
    fs::create_directory_symlink(elsewhere, RawDevelopPresets::presetsFolder());
    EXPECT_TRUE(RawDevelopPresets::savePreset("New", DevelopPayload{}));
    EXPECT_TRUE(fs::exists(elsewhere / "New.json"));
    std::vector<std::string> listed;
    for (const auto& entry : RawDevelopPresets::listPresets()) listed.push_back(entry.name);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{"Keep", "Linked", "New"}));
    RawDevelopPresets::deletePreset(
        URL::fileURL((RawDevelopPresets::presetsFolder() / "Keep.json").string()));
    EXPECT_FALSE(fs::exists(elsewhere / "Keep.json"));
    // Removes only the link, since fs::remove does not follow it; the folder it leads to stays.
    fs::remove(RawDevelopPresets::presetsFolder());
}

TEST_F(PresetStoreTest, LUTFolderGetsCopiesOfTheBaseLUTsAndFolderFilesWinTheIndex) {
    fs::create_directories(lutFolderPath());
    // Matches the base "Teal.cube" without regard to case, so that one is not copied and the
    // user's file stands for the name. "Warm.cube" has no such match and is copied.
    write(lutFolderPath() / "teal.cube", "user teal");
    write(lutFolderPath() / "b.cube", "b");
    write(lutFolderPath() / "A.CUBE", "a");
    write(lutFolderPath() / "notes.txt", "n");
    // Names order by their characters without case, digits among them; an
    // entry named like a table is listed whatever it is.
    write(lutFolderPath() / "Look 10.cube", "10");
    write(lutFolderPath() / "look 2.cube", "2");
    fs::create_directories(lutFolderPath() / "Folder.cube");
    std::vector<fs::path> listed;
    for (const URL& url : lutFolderURLs()) listed.push_back(url.path());
    EXPECT_EQ(names(listed),
              (std::vector<std::string>{"A.CUBE", "b.cube", "Folder.cube", "Look 10.cube",
                                        "look 2.cube", "teal.cube", "Warm.cube"}));
    std::ifstream warm(lutFolderPath() / "Warm.cube");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(warm), {}), "base warm");

    const auto index = lutIndex();
    EXPECT_EQ(index.at("teal").path(), (lutFolderPath() / "teal.cube").string());
    EXPECT_EQ(index.at("warm").path(), (lutFolderPath() / "Warm.cube").string());
    // The lookup key is trimmed and put in lower case, and only a ".cube" ending is cut off;
    // "Teal.png" keeps its ending.
    EXPECT_EQ(lutLookupKey("  Film Look.CUBE "), "film look");
    EXPECT_EQ(lutLookupKey("Teal.png"), "teal.png");
    // A stored name decides even when the stored path points to another file. Without a name, the
    // path's file name is compared, and with neither nothing is current.
    EXPECT_TRUE(isCurrentLUT(URL::fileURL("/x/Teal.cube"), "teal", "/other/path.cube"));
    EXPECT_TRUE(isCurrentLUT(URL::fileURL("/x/Teal.cube"), std::nullopt, "/y/TEAL.cube"));
    EXPECT_FALSE(isCurrentLUT(URL::fileURL("/x/Teal.cube"), std::nullopt, std::nullopt));

    const fs::path stored = platform::testing::makeScratchFolder("stored") / "Warm.cube";
    write(stored, "stored");
    // The name is looked up in the index first, so the folder's Warm.cube wins although the stored
    // path exists.
    EXPECT_EQ(resolvedLUTURL("warm", stored.string())->path(),
              (lutFolderPath() / "Warm.cube").string());
    // Without a name, a stored path that no longer exists is looked up by its file name:
    // "/gone/A.cube" finds A.CUBE.
    EXPECT_EQ(resolvedLUTURL(std::nullopt, "/gone/A.cube")->path(),
              (lutFolderPath() / "A.CUBE").string());
    // Without a name, an existing stored path is used as it is, even though the index also holds
    // "warm".
    EXPECT_EQ(resolvedLUTURL(std::nullopt, stored.string())->path(), stored.string());
    EXPECT_FALSE(resolvedLUTURL("missing", "/gone/missing.cube"));

    // The index was built before this file was written and is not rebuilt by asking again.
    write(lutFolderPath() / "late.cube", "late");
    EXPECT_FALSE(lutIndex().contains("late"));  // found by name after the next launch
}

// One base LUT is found in the first of its three places that holds any
// ".cube" file, indexed by its name and copied into the LUT folder.
TEST_F(PresetStoreTest, ABaseLUTIsFoundInTheFirstPlaceThatHoldsOne) {
    const struct {
        const char* folder;
        // Whether a second table also lies in the root, the last place searched. It is false for
        // the root case, where that table would be in the same place and make two.
        bool inOthersToo;
    } cases[] = {{"BaseLUTs", true}, {"Resources/BaseLUTs", true}, {"", false}};
    for (const auto& c : cases) {
        // Copies made for the previous case would still be in the LUT folder and get indexed
        // again.
        fs::remove_all(lutFolderPath());
        const auto root = platform::testing::makeScratchFolder("base");
        fs::create_directories(root / "BaseLUTs");  // an empty folder is passed over
        fs::create_directories(root / c.folder);
        write(root / c.folder / "Film.cube", "base film");
        if (c.inOthersToo) write(root / "Other.cube", "other");
        setResourceFolderForTesting(root);
        resetLUTIndexForTesting();
        const auto base = baseLUTURLs();
        ASSERT_EQ(base.size(), 1u) << c.folder;
        EXPECT_EQ(base[0].path(), (root / c.folder / "Film.cube").lexically_normal().string())
            << c.folder;
        const auto index = lutIndex();
        ASSERT_TRUE(index.contains("film")) << c.folder;
        EXPECT_EQ(index.at("film").path(), (lutFolderPath() / "Film.cube").string()) << c.folder;
        // A table in a later place is neither copied nor indexed once an earlier place has one.
        EXPECT_FALSE(index.contains("other")) << c.folder;
    }
    // With the earlier copies gone and no base LUTs to copy, the index has nothing left to hold.
    fs::remove_all(lutFolderPath());
    setResourceFolderForTesting(platform::testing::makeScratchFolder("empty"));
    resetLUTIndexForTesting();
    EXPECT_TRUE(baseLUTURLs().empty());
    EXPECT_TRUE(lutIndex().empty());
}

}  // namespace
}  // namespace cameraraw

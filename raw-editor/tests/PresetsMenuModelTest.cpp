/*
 * Checks the presets menu: which rows it lists, when applying a preset to photos asks first, and
 * how that question is translated. Applying is followed through to the XMP sidecars beside two
 * scratch photos, which are looked at after the main loop has run its queued work. The presets
 * folder, the "don't ask again" default and the translation tables are shared by the whole
 * process, so they are reset around the tests that touch them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/PresetsMenuModel.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using Kind = PresetsMenuEntry::Kind;
using platform::URL;

class PresetsMenuModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(RawDevelopPresets::presetsFolder());
        // A stored "don't ask again" from another test would suppress the question these tests
        // count.
        platform::UserDefaults::standard().removeObject(
            CameraRawDefaults::presetSkipBulkConfirm.key());
        folder = platform::testing::makeScratchFolder("presets-menu");
        for (const char* name : {"a.jpg", "b.jpg"}) std::ofstream(folder / name) << "jpeg";
        DevelopPayload warm;
        warm.values[1] = 25;
        ASSERT_TRUE(RawDevelopPresets::savePreset("Warm", warm));
        // Taken from the listing, so the tests use the same URL that the menu would pass on.
        warmFile = RawDevelopPresets::listPresets().front().fileURL;
        quillmarsh::XMPSidecarManager::clearMemo();
    }
    void TearDown() override {
        fs::remove_all(RawDevelopPresets::presetsFolder());
        platform::UserDefaults::standard().removeObject(
            CameraRawDefaults::presetSkipBulkConfirm.key());
    }
    std::vector<URL> targets() const {
        return {URL::fileURL((folder / "a.jpg").string()),
                URL::fileURL((folder / "b.jpg").string())};
    }
    // A sidecar takes the photo's stem, so "a" stands for a.xmp beside a.jpg. Run the main loop
    // until idle before asking.
    bool written(const char* stem) const {
        return fs::exists(folder / (std::string(stem) + ".xmp"));
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
    URL warmFile;
};

TEST_F(PresetsMenuModelTest, EntriesFollowThePresetsTheSelectionAndTheFavourites) {
    const auto none = presetsMenuEntries({}, 2, std::nullopt);
    // With no presets the menu still has one row, a disabled one that says so.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].title, "No saved presets");
    EXPECT_FALSE(none[0].enabled);

    const auto listed = RawDevelopPresets::listPresets();
    const auto unselected = presetsMenuEntries(listed, 0, FavouriteFolderState{true, false});
    // One preset with a favourites state makes four rows: the preset, a separator and two more.
    // The third is enabled although no photo is selected, so it does not depend on the selection.
    ASSERT_EQ(unselected.size(), 4u);
    EXPECT_FALSE(unselected[0].enabled);
    EXPECT_EQ(unselected[0].toolTip, "Select one or more images to apply “Warm”");
    EXPECT_EQ(unselected[1].kind, Kind::separator);
    EXPECT_TRUE(unselected[2].enabled);
    EXPECT_FALSE(unselected[3].enabled);
    const auto selected = presetsMenuEntries(listed, 3, std::nullopt);
    EXPECT_TRUE(selected[0].enabled);
    EXPECT_EQ(selected[0].toolTip, "Apply “Warm” to 3 selected image(s)");
}

TEST_F(PresetsMenuModelTest, SeveralPhotosAreAskedForUnlessTheUserSaidNotTo) {
    std::vector<std::string> questions;
    // Builds a confirmation that records the question and gives a fixed answer. The two flags are
    // captured by value because the returned function outlives this call's parameters.
    auto answering = [&](bool apply, bool dontAsk) -> BulkConfirmation {
        return [&questions, apply, dontAsk](std::string_view question) {
            questions.emplace_back(question);
            return BulkAnswer{apply, dontAsk};
        };
    };
    // The prepared answer is a refusal, so the sidecar written here shows that it was never
    // consulted.
    EXPECT_TRUE(applyPresetToSelection(warmFile, "Warm", {targets()[0]}, answering(false, false)));
    time.runUntilIdle();
    EXPECT_TRUE(questions.empty());  // one photo never asks
    EXPECT_TRUE(written("a"));
    // Removed so that the checks below see only what the later calls write.
    fs::remove(folder / "a.xmp");

    // A refusal with "don't ask again" ticked writes nothing and does not store the tick;
    // otherwise one cancel would let later bulk changes through unasked.
    EXPECT_FALSE(applyPresetToSelection(warmFile, "Warm", targets(), answering(false, true)));
    time.runUntilIdle();
    EXPECT_EQ(questions, std::vector<std::string>{"Apply “Warm” to 2 photos?"});
    EXPECT_FALSE(written("a") || written("b"));
    EXPECT_FALSE(
        platform::UserDefaults::standard().value(CameraRawDefaults::presetSkipBulkConfirm));

    // An accepted run returns the number of photos, here 2, and stores the tick.
    EXPECT_EQ(applyPresetToSelection(warmFile, "Warm", targets(), answering(true, true)), 2u);
    time.runUntilIdle();
    EXPECT_TRUE(written("a") && written("b"));
    EXPECT_TRUE(platform::UserDefaults::standard().value(CameraRawDefaults::presetSkipBulkConfirm));
    // The prepared answer would refuse, but the stored tick skips the question: both photos are
    // applied and the count of questions stays at 2.
    EXPECT_EQ(applyPresetToSelection(warmFile, "Warm", targets(), answering(false, false)), 2u);
    EXPECT_EQ(questions.size(), 2u);

    // A preset file that cannot be parsed makes the call return a false result, even with the
    // question already switched off.
    std::ofstream(RawDevelopPresets::presetsFolder() / "Broken.json") << "{";
    EXPECT_FALSE(applyPresetToSelection(
        URL::fileURL((RawDevelopPresets::presetsFolder() / "Broken.json").string()), "Broken",
        targets(), answering(true, false)));
    time.runUntilIdle();
}

// The question and its alert come from the localisation table, English where
// the language has no text.
TEST_F(PresetsMenuModelTest, TheBulkQuestionIsLocalised) {
    platform::L10n::resetForTesting();
    // The photo count is translated by its own entry and then put into the question: 2 becomes "2
    // foto", which fills the second "%@".
    platform::L10n::registerTable("it", {{"Apply “%@” to %@?", "Applicare “%@” a %@?"},
                                         {"%lld photos", "%lld foto"},
                                         {"Don’t ask again", "Non chiedere più"}});
    platform::L10n::setLanguage("it");
    EXPECT_EQ(bulkPresetQuestion("Warm", 2), "Applicare “Warm” a 2 foto?");
    const BulkPresetAlertTexts it = bulkPresetAlertTexts();
    EXPECT_EQ(it.dontAskAgain, "Non chiedere più");
    // The Italian table has no entry for this sentence, so the English text is returned.
    EXPECT_EQ(it.detail, "The develop settings already in their sidecars will be replaced.");
    platform::L10n::setLanguage("en");
    EXPECT_EQ(bulkPresetQuestion("Warm", 3), "Apply “Warm” to 3 photos?");
    const BulkPresetAlertTexts en = bulkPresetAlertTexts();
    EXPECT_EQ(std::vector<std::string>({en.apply, en.cancel, en.dontAskAgain}),
              (std::vector<std::string>{"Apply", "Cancel", "Don’t ask again"}));
    // The language and tables are global and would otherwise carry over into later tests.
    platform::L10n::resetForTesting();
}

}  // namespace
}  // namespace cameraraw

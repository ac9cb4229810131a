/*
 * Checks how one snapshot of inputs (width, folder, counts, search, open listing) becomes the main
 * toolbar's layout: which items appear and what the title, count, help and menu texts say. Most
 * tests take a plain folder snapshot, change a few fields, compute the layout and compare the
 * result; the count and tally texts are also checked through their own functions. One test takes
 * its snapshot from a folder manager that holds search results, which ties the inputs to their
 * real source. The expected texts are English, so the fixture fixes the language before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/shell/MainToolbarModel.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Kind = MainToolbarLayout::TitleKind;
using Count = MainToolbarLayout::CountKind;

class MainToolbarModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is chosen after the reset, so that nothing left by an earlier test decides
        // the texts.
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }

    // Shown equals total, so this is an unfiltered folder with the plain count "120 images". Only
    // the width is left to the caller, as it decides which items fit.
    static MainToolbarInputs folderInputs(double width) {
        MainToolbarInputs in;
        in.width = width;
        in.currentDirectory = platform::URL::fileURL("/Photos/Trip", true);
        in.shown = 120;
        in.total = 120;
        return in;
    }
};

TEST_F(MainToolbarModelTest, WidthThresholdsTurnItemsOn) {
    struct Case {
        double width;
        bool count, labels, sizeControl, skipped;
    };
    // Each threshold is tried one point below and exactly at its value: 670 for the count, 900 for
    // the labels, 1020 for the size control and 1100 for the skipped files. The limits are
    // inclusive, so 899 has no labels and 900 has them.
    const std::vector<Case> cases = {
        {669, false, false, false, false}, {670, true, false, false, false},
        {899, true, false, false, false},  {900, true, true, false, false},
        {1019, true, true, false, false},  {1020, true, true, true, false},
        {1099, true, true, true, false},   {1100, true, true, true, true},
    };
    for (const Case& c : cases) {
        MainToolbarInputs in = folderInputs(c.width);
        // With no other files there would be nothing to report as skipped, and the last column
        // could not become true at any width.
        in.tallyOthers = 2;
        const MainToolbarLayout l = mainToolbarLayout(in);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(l.countKind == Count::label, c.count);
        EXPECT_EQ(!l.subfolderLabel.empty(), c.labels);
        EXPECT_EQ(l.groupMenuShowsLabel, c.labels);
        EXPECT_EQ(l.showsThumbnailSize, c.sizeControl);
        // In the rows without a count label c.count is false, so the number of parts is not looked
        // at there. Otherwise two parts mean count plus skipped files, one part the count alone.
        EXPECT_EQ(c.count && l.countParts.size() == 2, c.skipped);
    }
    // At 1200 every threshold is passed, but with no other files in the tally the skipped part
    // stays away.
    MainToolbarInputs noOthers = folderInputs(1200);
    EXPECT_EQ(mainToolbarLayout(noOthers).countParts.size(), 1u);
}

TEST_F(MainToolbarModelTest, CountLabelTextsAndColours) {
    using Role = ToolbarColorRole;
    // The first five fields are the arguments of toolbarCountParts in their order. Outside a
    // search, equal numbers give one number in the secondary colour and unequal ones "30 / 120
    // images" in orange. A search shows only its hits, in orange, even for 0 of 0. The noun
    // follows the total where both numbers appear, so 0 of 1 reads "0 / 1 image".
    const struct Case {
        std::int64_t shown, total;
        bool search, skipped;
        std::int64_t others;
        std::vector<ToolbarTextPart> parts;
    } cases[] = {
        {120, 120, false, false, 0, {{"120 images", Role::secondary}}},
        {30, 120, false, false, 0, {{"30 / 120 images", Role::orange}}},
        {12, 400, true, false, 0, {{"12 results", Role::orange}}},
        {120,
         120,
         false,
         true,
         7,
         {{"120 images", Role::secondary}, {"\u00b7 7 skipped", Role::secondary}}},
        // One is counted in the singular.
        {1, 400, true, false, 0, {{"1 result", Role::orange}}},
        {1, 1, false, false, 0, {{"1 image", Role::secondary}}},
        {0, 1, false, false, 0, {{"0 / 1 image", Role::orange}}},
        {0, 0, true, false, 0, {{"0 results", Role::orange}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolbarCountParts(c.shown, c.total, c.search, c.skipped, c.others), c.parts)
            << c.shown << " of " << c.total;
}

TEST_F(MainToolbarModelTest, TallyTextLeavesOutEmptyParts) {
    // This sentence closes the tally text in all three cases, on a line of its own; the parts
    // before it are joined by middle dots.
    const std::string sidebar =
        "\nThe sidebar counts PHOTOS instead \u2014 page documents (PDF, SVG, AI, EPS) excluded, "
        "subfolders included \u2014 so its number is a different number on purpose.";
    // The arguments are images, folders, sidecars and other files, in that order. Here the
    // sidecars are 0 and leave no empty part or doubled dot behind.
    EXPECT_EQ(toolbarTallyText(120, 3, 0, 2),
              "120 images shown \u00b7 3 folders (not counted) \u00b7 2 files that are not "
              "images" +
                  sidebar);
    EXPECT_EQ(toolbarTallyText(5, 0, 4, 0), "5 images shown \u00b7 4 XMP/ACR sidecars" + sidebar);
    // With 1 everywhere, each part must switch to its singular, including the longer "file that is
    // not an image".
    EXPECT_EQ(toolbarTallyText(1, 1, 1, 1),
              "1 image shown \u00b7 1 folder (not counted) \u00b7 1 XMP/ACR sidecar \u00b7 1 file "
              "that is not an image" +
                  sidebar);
}

TEST_F(MainToolbarModelTest, TitleTakesTheFirstCaseThatApplies) {
    MainToolbarInputs base = folderInputs(1200);
    // Each case changes its own copy of the base inputs, so no setting leaks into the next one.
    struct Case {
        const char* name;
        std::function<void(MainToolbarInputs&)> change;
        Kind kind;
        std::string text;
        std::string help;
    };
    // Several rows set two sources at once to show which one wins: a known app beats an open
    // collection, a collection beats a search, and a search beats selected catalogue types. The
    // types in turn beat the current folder, which every row except "none" keeps.
    const std::vector<Case> cases = {
        {"folder", [](MainToolbarInputs&) {}, Kind::folder, "Trip", "/Photos/Trip"},
        {"none", [](MainToolbarInputs& in) { in.currentDirectory.reset(); }, Kind::none, "", ""},
        {"known app",
         [](MainToolbarInputs& in) {
             // This row gives both a key and a name for the app. The row after it gives the key
             // "nothing" and no name, and gets the folder's title.
             in.openSuiteAppKey = "pages";
             in.suiteAppName = "Pagewright";
             in.zelkoCollectionInfo = MainToolbarInputs::ZelkoInfo{"L", "C", 1, 2};
         },
         Kind::suiteApp, "Apps: Pagewright", ""},
        {"unknown app falls through", [](MainToolbarInputs& in) { in.openSuiteAppKey = "nothing"; },
         Kind::folder, "Trip", "/Photos/Trip"},
        {"zelko",
         [](MainToolbarInputs& in) {
             in.zelkoCollectionInfo = MainToolbarInputs::ZelkoInfo{"Home", "Summer", 1, 2};
             in.search = MainToolbarInputs::Search{"cats", false, {}};
         },
         Kind::zelko, "Zelko: Home \u203a Summer", ""},
        {"search without explanation",
         [](MainToolbarInputs& in) {
             // The explanation is empty, so the help falls back to "Search results". The two rows
             // below fill it: its words are joined by middle dots, and the flag in the middle
             // selects the wording that names the language model.
             in.search = MainToolbarInputs::Search{"cats", false, {}};
             in.hasCatalogTypeSelection = true;
         },
         Kind::search, "Search: cats", "Search results"},
        {"search understood",
         [](MainToolbarInputs& in) {
             in.search = MainToolbarInputs::Search{"cats", false, {"animal", "2024"}};
         },
         Kind::search, "Search: cats", "Understood: animal \u00b7 2024"},
        {"search by model",
         [](MainToolbarInputs& in) {
             in.search = MainToolbarInputs::Search{"cats", true, {"animal", "2024"}};
         },
         Kind::search, "Search: cats", "Language model understood: animal \u00b7 2024"},
        {"catalog",
         [](MainToolbarInputs& in) {
             in.hasCatalogTypeSelection = true;
             in.selectedCatalogTypes = {"JPEG", "HEIC"};
         },
         Kind::catalog, "Catalog: JPEG \u00b7 HEIC", "Every file of these types in the project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainToolbarInputs in = base;
        c.change(in);
        const MainToolbarLayout::Title t = mainToolbarLayout(in).title;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.help, c.help);
        // The conversion to std::string makes this a comparison of texts; two plain character
        // pointers would be compared by address.
        EXPECT_EQ(t.sparkles, c.name == std::string("search by model"));
        EXPECT_TRUE(t.updatingText.empty());
    }
    // The cases above leave isFilteringInProgress unset and expect no updating text. Here a
    // catalogue title is combined with running filtering.
    MainToolbarInputs updating = base;
    updating.hasCatalogTypeSelection = true;
    updating.isFilteringInProgress = true;
    EXPECT_EQ(mainToolbarLayout(updating).title.updatingText, "Updating\u2026");
}

// The search title says how the shown query was understood, from the query
// itself.
TEST_F(MainToolbarModelTest, SearchTitleReadsTheShownQuerysInterpretation) {
    // Declared before the folder manager, so it is destroyed after it and is in place for the
    // manager's whole life.
    platform::testing::TestTimeScope time;
    auto folders = testing::makeTestFolderManager();
    SearchResultSet results;
    results.query.rawText = "cats last year";
    results.query.interpretedByModel = true;
    results.query.explanation = {"animal", "2025"};
    folders->searchResults.set(results);
    MainToolbarLayout::Title t =
        mainToolbarLayout(MainToolbarInputs::from(*folders, 1200, 280, true)).title;
    EXPECT_EQ(t.kind, Kind::search);
    EXPECT_EQ(t.text, "Search: cats last year");
    EXPECT_TRUE(t.sparkles);
    EXPECT_EQ(t.help, "Language model understood: animal \u00b7 2025");

    // The title computed above is a finished value. The changed results have to be set on the
    // manager again and a new snapshot taken before the title can differ.
    results.query.interpretedByModel = false;
    folders->searchResults.set(results);
    t = mainToolbarLayout(MainToolbarInputs::from(*folders, 1200, 280, true)).title;
    EXPECT_FALSE(t.sparkles);
    EXPECT_EQ(t.help, "Understood: animal \u00b7 2025");
    time.runUntilIdle();
}

TEST_F(MainToolbarModelTest, NavigationSubfoldersSliderAndMoreMenu) {
    MainToolbarInputs in = folderInputs(1200);
    // Without a folder, and with the navigation flags at their defaults, all three buttons are
    // off. The up button still has a help text, which then says why it leads nowhere.
    in.currentDirectory.reset();
    MainToolbarLayout l = mainToolbarLayout(in);
    EXPECT_FALSE(l.back.enabled);
    EXPECT_FALSE(l.forward.enabled);
    EXPECT_FALSE(l.up.enabled);
    EXPECT_EQ(l.up.help, "Top of this favourite");
    EXPECT_EQ(l.subfolderHelp, "Show Subfolders: showing only current folder");
    EXPECT_EQ(l.logItemTitle, "Hide Log");
    EXPECT_EQ(l.checkForUpdatesTitle, "Check for Updates\u2026");
    EXPECT_EQ(l.moreHelp, "More: check for updates, show or hide the log.");

    // canGoForward stays unset, which shows that back and forward are enabled independently of
    // each other.
    in.canGoBack = true;
    in.canGoToParentFolder = true;
    in.includeSubfolders = true;
    in.showCacheLog = false;
    // The help text cuts the fraction off and does not round: 287.9 is shown as 287px, not 288px.
    in.thumbnailSize = 287.9;
    l = mainToolbarLayout(in);
    EXPECT_TRUE(l.back.enabled);
    EXPECT_FALSE(l.forward.enabled);
    EXPECT_EQ(l.up.help, "Go to parent folder (Ctrl+\u2191)");
    EXPECT_EQ(l.subfolderHelp, "Show Subfolders: showing images from subfolders");
    EXPECT_EQ(l.logItemTitle, "Show Log");
    EXPECT_EQ(l.thumbnailSizeHelp, "Thumbnail size: 287px (Ctrl++ / Ctrl+- o Super++ / Super+-)");
}

TEST_F(MainToolbarModelTest, OtherListingsReplaceSubfoldersAndCount) {
    MainToolbarInputs suite = folderInputs(1200);
    // Only the key is set here, without a name. That is enough to switch the count to the app's
    // and to drop the subfolder group.
    suite.openSuiteAppKey = "pages";
    MainToolbarLayout l = mainToolbarLayout(suite);
    EXPECT_FALSE(l.showsSubfolderGroup);
    EXPECT_EQ(l.countKind, Count::suiteApp);
    EXPECT_EQ(l.suiteAppKey, "pages");

    MainToolbarInputs zelko = folderInputs(1200);
    zelko.hasOpenZelkoCollection = true;
    // The numbers differ from the folder's 120 of 120 on purpose: 4 and 9 in the layout can only
    // come from the collection.
    zelko.zelkoCollectionInfo = MainToolbarInputs::ZelkoInfo{"Home", "Summer", 4, 9};
    l = mainToolbarLayout(zelko);
    EXPECT_FALSE(l.showsSubfolderGroup);
    EXPECT_EQ(l.countKind, Count::zelko);
    EXPECT_EQ(l.zelkoShown, 4);
    EXPECT_EQ(l.zelkoTotal, 9);

    // 600 is below every threshold tried in the width test and the group still shows, so it is the
    // listing that hides it above and not a lack of room.
    EXPECT_TRUE(mainToolbarLayout(folderInputs(600)).showsSubfolderGroup);
}

}  // namespace
}  // namespace quillmarsh

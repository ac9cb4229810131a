/*
 * Checks how the state of the grid area is turned into what it shows: the grid itself or one of
 * several notices, with their texts, symbols and bars. Most tests fill a GridAreaInputs by hand
 * and pass it to gridAreaContent, changing only the fields that matter, so they rely on the
 * defaults: no folder, an available disk, and both the current and the filtered items empty. The
 * search note test instead takes its inputs from a folder manager through GridAreaInputs::from,
 * and the tally line is also tested directly.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/shell/GridAreaModel.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class GridAreaModelTest : public ::testing::Test {
protected:
    // The expected texts are compared literally, so the language is fixed to English. It is reset
    // before and after each test because the language setting is shared by the whole process.
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }
};

// The cases overlap on purpose, since the order of the rules is what is being tested. An open
// suite beats an open folder, an unplugged disk only matters when nothing is listed, and filtered
// items that are not empty give the grid even without a folder.
TEST_F(GridAreaModelTest, ChoosesTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        std::function<void(GridAreaInputs&)> change;
        GridAreaKind kind;
    };
    const auto folder = [](GridAreaInputs& in) { in.hasCurrentDirectory = true; };
    const std::vector<Case> cases = {
        {"nothing open", [](GridAreaInputs&) {}, GridAreaKind::noFolder},
        {"suite empty even with a folder",
         [&](GridAreaInputs& in) {
             // With both a folder and a suite key set and nothing to show, the suite's notice must
             // win over the folder's.
             folder(in);
             in.openSuiteAppKey = "pages";
         },
         GridAreaKind::suiteEmpty},
        {"suite with documents and no folder",
         [](GridAreaInputs& in) {
             // No folder is set here. The suite's documents alone, seen through
             // filteredItemsEmpty, are enough for the grid.
             in.openSuiteAppKey = "pages";
             in.filteredItemsEmpty = false;
         },
         GridAreaKind::grid},
        {"zelko listing empty",
         [](GridAreaInputs& in) {
             // The collection is open in both zelko cases, and only the presence of the listing
             // differs. A listing that arrived empty gives zelkoEmpty, while one still missing
             // gives the general emptyResult.
             in.hasOpenZelkoCollection = true;
             in.zelkoCollectionInfo = ZelkoCollectionListing{};
         },
         GridAreaKind::zelkoEmpty},
        {"zelko listing not arrived", [](GridAreaInputs& in) { in.hasOpenZelkoCollection = true; },
         GridAreaKind::emptyResult},
        {"disk unplugged, empty listing",
         [&](GridAreaInputs& in) {
             folder(in);
             in.currentDirectoryIsAvailable = false;
         },
         GridAreaKind::diskDisconnected},
        {"disk unplugged, items listed",
         [&](GridAreaInputs& in) {
             // Items already listed stay on screen after the disk goes, so the grid wins over the
             // disconnected notice.
             folder(in);
             in.currentDirectoryIsAvailable = false;
             in.currentItemsEmpty = false;
             in.filteredItemsEmpty = false;
         },
         GridAreaKind::grid},
        {"filters hide everything",
         [&](GridAreaInputs& in) {
             // filteredItemsEmpty keeps its default of true: the folder has items but none pass
             // the filters. The kind is the same emptyResult as for an empty folder, and only the
             // notice tells the two apart.
             folder(in);
             in.currentItemsEmpty = false;
         },
         GridAreaKind::emptyResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each case, so no change carries over into the next one.
        GridAreaInputs in;
        c.change(in);
        EXPECT_EQ(gridAreaContent(in).kind, c.kind);
    }
}

TEST_F(GridAreaModelTest, NoticesCarryTheirSymbolsTextsAndParts) {
    GridAreaInputs none;
    GridAreaContent c = gridAreaContent(none);
    EXPECT_EQ(c.notice.symbolName, "folder.badge.plus");
    EXPECT_EQ(c.notice.symbolPointSize, 64);
    EXPECT_EQ(c.notice.text, "Select a folder to browse");
    EXPECT_FALSE(c.notice.tallyLine);
    EXPECT_FALSE(c.notice.showsClearFilters);
    EXPECT_EQ(c.notice.textStyle, GridAreaNotice::TextStyle::title2);

    GridAreaInputs unplugged;
    unplugged.hasCurrentDirectory = true;
    unplugged.currentDirectoryIsAvailable = false;
    c = gridAreaContent(unplugged);
    EXPECT_EQ(c.notice.symbolName, "externaldrive.badge.xmark");
    EXPECT_EQ(c.notice.symbolPointSize, 48);
    EXPECT_EQ(c.notice.text, "Disk not connected \u2014 reconnect it and the folder comes back");

    // The folder holds items that the filters hide, so the notice offers to clear them. The four
    // other files give no tally here, because that line belongs to a folder with nothing it can
    // show.
    GridAreaInputs filtered;
    filtered.hasCurrentDirectory = true;
    filtered.currentItemsEmpty = false;
    filtered.otherFiles = 4;
    filtered.otherExtensions = {"psd"};
    c = gridAreaContent(filtered);
    EXPECT_EQ(c.notice.symbolName, "line.3.horizontal.decrease.circle");
    EXPECT_EQ(c.notice.text, "No items match the selected filters");
    EXPECT_TRUE(c.notice.showsClearFilters);
    EXPECT_EQ(c.notice.clearFiltersTitle, "Clear Filters");
    EXPECT_FALSE(c.notice.tallyLine);

    GridAreaInputs empty;
    empty.hasCurrentDirectory = true;
    empty.otherFiles = 3;
    // Given unsorted on purpose: the line must list them alphabetically with a leading dot, so
    // txt, mov, psd becomes .mov, .psd, .txt.
    empty.otherExtensions = {"txt", "mov", "psd"};
    c = gridAreaContent(empty);
    EXPECT_EQ(c.notice.text, "This folder is empty");
    EXPECT_FALSE(c.notice.showsClearFilters);
    EXPECT_EQ(c.notice.tallyLine, "3 files Quillmarsh can't show here (.mov, .psd, .txt)");

    // With no other files there is nothing to count, so the line is absent rather than saying 0
    // files.
    empty.otherFiles = 0;
    empty.otherExtensions.clear();
    c = gridAreaContent(empty);
    EXPECT_FALSE(c.notice.tallyLine);
    EXPECT_FALSE(c.notice.showsClearFilters);
}

// A search that found nothing says, under the notice, what its note says
// (the index still being built, the picture models missing); the note is
// asked only while a search is shown.
TEST_F(GridAreaModelTest, ASearchThatFoundNothingShowsItsNote) {
    platform::testing::TestTimeScope time;
    auto folders = testing::makeTestFolderManager();
    int asked = 0;
    const auto note = [&]() -> std::optional<std::string> {
        ++asked;
        return "The picture models cannot run on this computer.";
    };
    EXPECT_FALSE(GridAreaInputs::from(*folders, note).searchNote);
    EXPECT_EQ(asked, 0);
    // A result set without hits still counts as a search being shown. What makes the note be asked
    // is that the value is set, not that it holds anything.
    folders->searchResults.set(SearchResultSet{});
    GridAreaInputs in = GridAreaInputs::from(*folders, note);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(in.searchNote, "The picture models cannot run on this computer.");

    // The remaining inputs are set by hand to look like a folder whose items are all hidden, so
    // the note can be followed into the notice without a real listing.
    in.hasCurrentDirectory = true;
    in.currentItemsEmpty = false;
    GridAreaContent c = gridAreaContent(in);
    EXPECT_EQ(c.kind, GridAreaKind::emptyResult);
    EXPECT_EQ(c.notice.text, "No items match the selected filters");
    EXPECT_EQ(c.notice.tallyLine, "The picture models cannot run on this computer.");
    // Where nothing is pending and the models run, no line.
    in.searchNote.reset();
    EXPECT_FALSE(gridAreaContent(in).notice.tallyLine);
    // Over an empty folder the note takes the tally's place.
    in.currentItemsEmpty = true;
    // Without a note these two files would produce a tally line of their own. The note replaces
    // it, so the two never share the line.
    in.otherFiles = 2;
    in.otherExtensions = {"txt"};
    in.searchNote = "The search index is still being built.";
    c = gridAreaContent(in);
    EXPECT_EQ(c.notice.text, "This folder is empty");
    EXPECT_EQ(c.notice.tallyLine, "The search index is still being built.");
}

TEST_F(GridAreaModelTest, TallyLineListsSixSortedExtensionsWithoutEllipsis) {
    // Eight extensions come in and the first six in alphabetical order remain; txt and zip are
    // dropped with no sign of it. The count of 11 is passed in separately and does not depend on
    // how many extensions are listed.
    EXPECT_EQ(gridAreaTallyLine(11, {"zip", "txt", "psd", "mov", "doc", "aae", "key", "pdf"}),
              "11 files Quillmarsh can't show here (.aae, .doc, .key, .mov, .pdf, .psd)");
    EXPECT_EQ(gridAreaTallyLine(9, {"psd", "mov", "txt"}),
              "9 files Quillmarsh can't show here (.mov, .psd, .txt)");
}

TEST_F(GridAreaModelTest, GridColumnBarsFollowTheSuiteKey) {
    // Items pass the filters, so both halves of this test show the grid. Setting the suite key is
    // the only difference, and it alone swaps the bottom bar and brings in the banner.
    GridAreaInputs folder;
    folder.hasCurrentDirectory = true;
    folder.currentItemsEmpty = false;
    folder.filteredItemsEmpty = false;
    GridAreaContent c = gridAreaContent(folder);
    EXPECT_FALSE(c.showsSuiteBanner);
    EXPECT_EQ(c.bottomBar, GridBottomBar::selectedPathBar);

    folder.openSuiteAppKey = "pages";
    c = gridAreaContent(folder);
    EXPECT_TRUE(c.showsSuiteBanner);
    EXPECT_EQ(c.suiteAppKey, "pages");
    EXPECT_EQ(c.bottomBar, GridBottomBar::suiteInfoBar);
}

// A folder that could not be listed says why instead of looking empty; a
// listing that holds items, or another listing in the folder's place, wins.
TEST_F(GridAreaModelTest, AFolderThatCannotBeListedSaysWhy) {
    struct Case {
        int error;
        const char* text;
    };
    // EACCES and EPERM share one text. EIO has no text of its own and falls back to a general one
    // with the system's description of the error in brackets.
    const Case cases[] = {
        {ENOENT, "This folder doesn't exist"},
        {ENOTDIR, "This is not a folder"},
        {EACCES, "You don't have permission to read this folder"},
        {EPERM, "You don't have permission to read this folder"},
        {EIO, "This folder can't be read (Input/output error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GridAreaInputs in;
        in.hasCurrentDirectory = true;
        in.listingError = c.error;
        const GridAreaContent content = gridAreaContent(in);
        EXPECT_EQ(content.kind, GridAreaKind::unreadableFolder);
        EXPECT_EQ(content.notice.text, c.text);
        EXPECT_EQ(content.notice.symbolName, "exclamationmark.triangle");
        EXPECT_FALSE(content.notice.showsClearFilters);
    }
    // The error is still set but items are listed, so the grid is shown and the error stays
    // unseen.
    GridAreaInputs listed;
    listed.hasCurrentDirectory = true;
    listed.listingError = EACCES;
    listed.currentItemsEmpty = listed.filteredItemsEmpty = false;
    EXPECT_EQ(gridAreaContent(listed).kind, GridAreaKind::grid);
    // The folder's error must not hide the suite: with a suite key set, the empty notice is the
    // suite's own.
    GridAreaInputs suite;
    suite.hasCurrentDirectory = true;
    suite.listingError = EACCES;
    suite.openSuiteAppKey = "pages";
    EXPECT_EQ(gridAreaContent(suite).kind, GridAreaKind::suiteEmpty);
}

}  // namespace
}  // namespace quillmarsh

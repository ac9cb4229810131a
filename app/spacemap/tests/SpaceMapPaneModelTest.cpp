/*
 * Drives the pane model over a real index and scratch folders on disk, then checks the free
 * functions that turn a listing into a signature, a summary and a status text. A reload starts
 * work and returns; its result reaches onResult once drain() has run the queues and the main loop.
 * The model tests therefore reload, drain and then read summary(), current() or the recorded
 * results, while a check placed between the two sees the scan still under way. The signature and
 * summary tests fill listings by hand and use neither index nor clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapPaneModel.hpp"
#include "app/spacemap/tests/SpaceMapTreeFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Declaration order matters here: the index reads dir and the model takes the index while they are
// being constructed. Destruction runs the other way, so the model goes first and the time scope
// last.
struct SpaceMapPaneModelTest : ::testing::Test {
    platform::testing::TestTimeScope time;
    fs::path dir = platform::testing::makeScratchFolder("panemodel");
    // A lambda called on the spot, because the database path must be set on the ports before the
    // index is constructed from them.
    std::shared_ptr<SpaceMapIndex> index = [this] {
        SpaceMapIndex::Ports ports;
        ports.databasePath = dir / "db" / "spacemap.sqlite";
        return std::make_shared<SpaceMapIndex>(ports);
    }();
    // Sizes are formatted as the bare number and "B", so expected texts such as "10 B" depend on
    // no unit or rounding.
    SpaceMapPaneModel model{index, [](std::int64_t b) { return std::to_string(b) + " B"; }};

    // Queued work may post to the main loop and main loop work may queue more, so one round is not
    // enough: it alternates until the wait reports true. The last run takes what reached the main
    // loop just before that.
    void drain() {
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork()) time.runUntilIdle();
        time.runUntilIdle();
    }
};

// choose() answers with what the browser should select, while mapSelection() keeps what was
// clicked. reconcile() then receives the browser's actual selection and drops the map's choice if
// that selection neither is nor holds it.
TEST_F(SpaceMapPaneModelTest, TheMapKeepsItsChoiceWhileTheBrowserSelectsWhatHoldsIt) {
    const auto root = dir / "r";
    fs::create_directories(root / "a" / "b");
    testing::writeFile(root / "a" / "b" / "deep.jpg", 10);
    testing::writeFile(root / "top.jpg", 10);
    // The test drains at its end and not here, so the choices below are answered without waiting
    // for the listing.
    model.reload({.current = URL::fileURL(root.string(), true),
                  .favorites = {},
                  .overview = false,
                  .photosOnly = false});
    const auto deep = URL::fileURL((root / "a" / "b" / "deep.jpg").string());
    const auto a = URL::fileURL((root / "a").string(), true);

    // A file two levels down selects the top folder; the map keeps the file.
    EXPECT_EQ(model.choose(deep).path(), a.path());
    // The browser reports back the folder it was told to select. It holds deep.jpg, so the choice
    // must survive this echo.
    model.reconcile(a);
    ASSERT_TRUE(model.mapSelection());
    EXPECT_EQ(model.mapSelection()->path(), deep.path());
    model.reconcile(URL::fileURL((root / "a" / "b").string(), true));
    EXPECT_TRUE(model.mapSelection()) << "the browser moved into the folder that holds it";
    // Selecting the chosen file itself counts as holding it.
    model.reconcile(deep);
    EXPECT_TRUE(model.mapSelection());
    // A sibling whose name extends the folder's is not inside it.
    model.reconcile(URL::fileURL((root / "a" / "b-x").string(), true));
    EXPECT_FALSE(model.mapSelection());

    // The file lies directly in the current folder, so no folder has to stand in for it and
    // choose() returns it as it is.
    const auto top = URL::fileURL((root / "top.jpg").string());
    EXPECT_EQ(model.choose(top).path(), top.path());
    model.reconcile(std::nullopt);
    EXPECT_FALSE(model.mapSelection()) << "an empty browser selection clears it";
    // A path outside the current folder has no top folder to map to and comes back unchanged.
    const auto outside = URL::fileURL("/elsewhere/x.jpg");
    EXPECT_EQ(model.choose(outside).path(), outside.path());
    drain();
}

TEST_F(SpaceMapPaneModelTest, ScanningFromTheReloadUntilItsResultIsApplied) {
    const auto root = dir / "s";
    fs::create_directories(root / "sub");
    testing::writeFile(root / "sub" / "x.jpg", 10);
    int results = 0;
    model.onResult = [&](const SpaceMapPaneModel::Result&) { ++results; };
    EXPECT_FALSE(model.isScanning());
    model.reload({.current = URL::fileURL(root.string(), true),
                  .favorites = {},
                  .overview = false,
                  .photosOnly = false});
    EXPECT_TRUE(model.isScanning());
    EXPECT_EQ(model.summary(), "—") << "nothing on screen yet";
    drain();
    EXPECT_FALSE(model.isScanning());
    // A lower bound, since the number of results a first measurement brings is not what this test
    // fixes.
    EXPECT_GE(results, 1);
    // With a start position of 0, rfind can match at the very beginning or not at all, which makes
    // this a prefix test. The size and counts after the name are left open.
    EXPECT_EQ(model.summary().rfind("s · ", 0), 0u) << model.summary();

    // A folder of no entries while a reload runs reads "name · …".
    fs::create_directories(dir / "empty");
    model.reload({.current = URL::fileURL((dir / "empty").string(), true),
                  .favorites = {},
                  .overview = false,
                  .photosOnly = false});
    // Lets the empty listing be applied first. The second reload then runs over a listing that is
    // on screen but has no entries, which is the state that reads "empty · …".
    drain();
    model.reload({.current = URL::fileURL((dir / "empty").string(), true),
                  .favorites = {},
                  .overview = false,
                  .photosOnly = false});
    EXPECT_EQ(model.summary(), "empty · …");
    drain();
    EXPECT_EQ(model.summary().find("…"), std::string::npos) << model.summary();

    // One build at a time: triggers while one runs wait as one, so the
    // listing applied last is always the newest (two results for three).
    results = 0;
    for (int i = 0; i < 3; ++i)
        model.reload({.current = URL::fileURL(root.string(), true),
                      .favorites = {},
                      .overview = false,
                      .photosOnly = false});
    drain();
    EXPECT_EQ(results, 2);

    // Without a current folder: empty at once, not scanning.
    model.reload({});
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.summary(), "—");
    drain();
}

// A listing as a scan's tick rebuilds it: the signature follows what the
// treemap lays out and nothing else.
TEST(SpaceMapListingSignature, FollowsPathsSizesPendingAndOverviewButNotNames) {
    // Builds a fresh listing on every call, so a case can alter its copy without touching the next
    // one. The figures agree with each other: 30 bytes in Day 1 and 20 beside it make 50, in 2
    // files and 1 folder.
    const auto base = [] {
        SpaceMapListing listing;
        listing.folder = URL::fileURL("/p/Trip", true);
        SpaceMapGroup sub{URL::fileURL("/p/Trip/Day 1", true), "Day 1", 30, {}, false};
        sub.children.push_back({SpaceMapLeaf{URL::fileURL("/p/Trip/Day 1/a.jpg"), "a.jpg", 30,
                                             SpaceMapFamily::photo, false, false}});
        listing.entries.push_back({std::move(sub)});
        listing.entries.push_back({SpaceMapLeaf{URL::fileURL("/p/Trip/b.cr2"), "b.cr2", 20,
                                                SpaceMapFamily::raw, false, false}});
        listing.totalBytes = 50;
        listing.fileCount = 2;
        listing.folderCount = 1;
        return listing;
    };
    // The accessors hand out const pointers, but the listing is the caller's own non-const object,
    // so writing through the cast is allowed. It relies on base() putting the folder at index 0
    // with one file in it.
    auto leafIn = [](SpaceMapListing& l) -> SpaceMapLeaf& {
        return *const_cast<SpaceMapLeaf*>(l.entries[0].group()->children[0].leaf());
    };
    auto groupOf = [](SpaceMapListing& l) -> SpaceMapGroup& {
        return *const_cast<SpaceMapGroup*>(l.entries[0].group());
    };
    // The reference for the comparisons below. The overview flag stays true in the cases, so a
    // difference there can come from the listing alone.
    const std::string signature = spaceMapListingSignature(base(), true);
    EXPECT_EQ(spaceMapListingSignature(base(), true), signature) << "an unchanged listing";
    EXPECT_NE(signature, kSpaceMapNoSignature);

    struct Case {
        const char* change;
        std::function<void(SpaceMapListing&)> apply;
        bool changes;
    };
    // Cases change the named field and leave the totals alone. With the nested file at 31 bytes
    // the folder still says 30 and the listing 50, so the signature has to reach the leaf itself.
    const Case cases[] = {
        {"a nested file's size", [&](SpaceMapListing& l) { leafIn(l).bytes = 31; }, true},
        {"a nested file's pending flag", [&](SpaceMapListing& l) { leafIn(l).pending = true; },
         true},
        {"a folder's pending flag", [&](SpaceMapListing& l) { groupOf(l).pending = true; }, true},
        {"a nested file's path",
         [&](SpaceMapListing& l) { leafIn(l).url = URL::fileURL("/p/Trip/Day 1/c.jpg"); }, true},
        {"the folders still scanned", [](SpaceMapListing& l) { l.pendingFolders = 1; }, true},
        {"the folder", [](SpaceMapListing& l) { l.folder = URL::fileURL("/p/Trap", true); }, true},
        {"a name alone", [&](SpaceMapListing& l) { leafIn(l).name = "renamed.jpg"; }, false},
        {"a family alone", [&](SpaceMapListing& l) { leafIn(l).family = SpaceMapFamily::raster; },
         false},
    };
    for (const auto& c : cases) {
        auto listing = base();
        c.apply(listing);
        EXPECT_EQ(spaceMapListingSignature(listing, true) != signature, c.changes) << c.change;
    }
    EXPECT_NE(spaceMapListingSignature(base(), false), signature) << "the overview flag";
    // Even a listing without entries must not share the value that stands for no signature.
    EXPECT_NE(spaceMapListingSignature(SpaceMapListing::empty(), false), kSpaceMapNoSignature);
}

// Each index tick of a scan rebuilds the listing; only a changed one is news
// to the treemap, and the status line reads the sizes of the listing shown.
TEST_F(SpaceMapPaneModelTest, AnUnchangedListingChangesNoSceneAndTheStatusLineReadsItsSizes) {
    const auto root = dir / "t";
    fs::create_directories(root / "sub");
    testing::writeFile(root / "sub" / "x.jpg", 10);
    // Records changesScene of the results in the order they arrive, so back() belongs to the
    // latest one.
    std::vector<bool> changes;
    model.onResult = [&](const SpaceMapPaneModel::Result& r) { changes.push_back(r.changesScene); };
    // The same request is used throughout, so a differing result has to come from the disk or from
    // what the index has measured.
    const SpaceMapPaneModel::Request request{.current = URL::fileURL(root.string(), true),
                                             .favorites = {},
                                             .overview = false,
                                             .photosOnly = false};
    model.reload(request);
    drain();
    ASSERT_EQ(changes, std::vector<bool>{true}) << "the first listing is always shown";
    const auto x = URL::fileURL((root / "sub" / "x.jpg").string());
    // The subfolder may still be measured on the first pass; its size once it is.
    for (int i = 0; i < 5 && changes.size() < 3; ++i) {
        model.reload(request);
        drain();
    }
    // One more reload after the settling rounds compares two finished listings, and so must report
    // no change.
    model.reload(request);
    drain();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_FALSE(changes.back()) << "the same listing again";
    const auto sub = URL::fileURL((root / "sub").string(), true);
    // The text is name, size and path. The folder's 10 B are those of x.jpg, the one file in it.
    EXPECT_EQ(spaceMapStatus(sub, model.current()->listing,
                             [](std::int64_t b) { return std::to_string(b) + " B"; })
                  .text(),
              "sub · 10 B · " + sub.path());

    testing::writeFile(root / "y.jpg", 5);
    model.reload(request);
    drain();
    EXPECT_TRUE(changes.back()) << "a new file";
    // No formatter is passed to these two calls, because neither text contains a size to format.
    EXPECT_EQ(spaceMapStatus(std::nullopt, model.current()->listing, {}).text(), "—");
    EXPECT_EQ(spaceMapStatus(URL::fileURL("/else/z.jpg"), model.current()->listing, {}).text(),
              "z.jpg · /else/z.jpg")
        << "an item the listing does not hold has no size";
}

// The status line counts files and folders, in the singular for one.
TEST(SpaceMapSummary, CountsFilesAndFoldersInTheSingularForOne) {
    struct Case {
        std::int64_t files, folders, pending;
        std::string expected;
    };
    // The singular is for exactly one: 0 takes the plural as 2 does. The pending count follows the
    // same rule, and at 0 the whole scanning part is left out.
    const Case cases[] = {
        {2, 3, 0, "Trip · 50 B · 2 files · 3 folders"},
        {1, 1, 0, "Trip · 50 B · 1 file · 1 folder"},
        {0, 0, 1, "Trip · 50 B · 0 files · 0 folders · scanning 1 folder…"},
        {1, 2, 4, "Trip · 50 B · 1 file · 2 folders · scanning 4 folders…"},
    };
    for (const Case& c : cases) {
        SpaceMapListing listing;
        listing.folder = URL::fileURL("/p/Trip", true);
        // The entries stay empty, so the summary has to come from the listing's own totals and
        // counts.
        listing.totalBytes = 50;
        listing.fileCount = c.files;
        listing.folderCount = c.folders;
        listing.pendingFolders = c.pending;
        EXPECT_EQ(spaceMapSummary(listing, false, false, std::nullopt,
                                  [](std::int64_t n) { return std::to_string(n) + " B"; }),
                  c.expected);
    }
}

}  // namespace
}  // namespace quillmarsh

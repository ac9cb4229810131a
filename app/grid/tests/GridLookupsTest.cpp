/*
 * Follows the details a grid cell gets from outside its own file: web publishing, sidecars read
 * later, missing originals, aliases, folder counts, uploads and mirrored folders. The fixture
 * supplies each source as a map or set and counts the calls, then shows a listing the way the
 * grid's owner does: begin the listing, build and decorate the cells, hand them to the grid.
 * Background answers arrive when the test clock or loop is run, and either patch a cell or ask for
 * a folder refresh. Some tests use real files, where the disk itself has to answer.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// Mirrored trees under "/m/"; pending files and presentations per folder path.
struct FakeMirrors final : MirroredFolders {
    // Keyed by the folder's path. A folder without an entry has no pending files.
    std::map<std::string, std::vector<PendingMirroredFile>> pending;
    // The prefix alone decides, so a test gets a mirrored folder just by choosing a path under
    // "/m/".
    bool isMirroredURL(const URL& url) const override { return url.path().starts_with("/m/"); }
    std::vector<PendingMirroredFile> pendingFiles(const URL& folder) const override {
        const auto it = pending.find(folder.path());
        return it == pending.end() ? std::vector<PendingMirroredFile>{} : it->second;
    }
    void folderOpening(const URL&) override {}
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return {}; }
    std::vector<std::optional<URL>> mirroredFileURLs(
        const std::vector<platform::UUID>&) const override {
        return {};
    }
};

// Owns the grid, the made-up sources and the lookups under test. A test calls make(), or builds
// the lookups itself, before show(), which uses them without checking.
class GridLookupsTest : public ::testing::Test {
protected:
    // Fresh shared stores for each test, so galleries and uploads set by one cannot mark the
    // photos of another.
    GridLookupsTest() {
        platform::SharedInstance<PublishedGalleryStore>::replace(
            std::make_shared<PublishedGalleryStore>());
        platform::SharedInstance<WebPublishActivity>::replace(
            std::make_shared<WebPublishActivity>());
    }
    ~GridLookupsTest() override {
        // The lookups react to changes in both stores, so they are taken down while the stores are
        // still in place.
        lookups.reset();
        platform::SharedInstance<PublishedGalleryStore>::replace(nullptr);
        platform::SharedInstance<WebPublishActivity>::replace(nullptr);
    }

    // The services read the fixture's fields when called, so a test may change its maps after
    // this. The call counters include lookups that find nothing, which lets a test prove that a
    // question was not asked again.
    GridLookups& make() {
        GridLookups::Services services;
        // A plain pointer to a member. The lookups are declared after it and also reset first, so
        // it stays valid for them.
        services.mirrored = &mirrors;
        services.presentations = [this](const URL& folder) {
            ++presentationCalls;
            // An unknown folder gets an empty entry here, which means no file of it has a
            // presented name.
            return presentations[folder.path()];
        };
        services.openFolder = [this] { return openFolder; };
        services.isOffline = [this](const std::string& path) { return path == offline; };
        // The made-up photos under /p are there unless listed as absent;
        // other paths are looked up on disk.
        services.fileExists = [this](const std::string& path) {
            if (path.starts_with("/p/")) return !absent.contains(path);
            std::error_code error;
            // Looks at the link itself and not at its target, so a dangling link counts as
            // present.
            return std::filesystem::exists(std::filesystem::symlink_status(path, error));
        };
        services.refreshFolder = [this] { ++refreshes; };
        services.assetID = [this](const URL& url) -> std::optional<platform::UUID> {
            ++assetLookups;
            const auto it = assetIDs.find(url.path());
            if (it == assetIDs.end()) return std::nullopt;
            return platform::UUID::parse(it->second);
        };
        services.readXMP = [this](const URL& url) -> std::optional<XMPMetadata> {
            ++xmpReads;
            const auto it = sidecars.find(url.path());
            // The answer is copied before afterRead runs. A hook that changes the sidecars
            // therefore affects later reads, not this one.
            std::optional<XMPMetadata> record;
            if (it != sidecars.end()) record = it->second;
            if (afterRead) afterRead(url);
            return record;
        };
        lookups = std::make_unique<GridLookups>(grid, std::move(services));
        return *lookups;
    }

    // Builds the cells of the listing as the grid's owner does.
    void show(std::vector<BrowserItem> items) {
        // The items move into the member first because the lookups keep referring to the listing
        // after this call, and a temporary would be gone.
        listing = std::move(items);
        lookups->beginListing(listing);
        std::vector<MGGridItem> cells;
        for (const BrowserItem& item : listing) {
            cells.push_back(makeGridItem(item));
            // Decorated after it is built, since the lookups replace values the builder took from
            // the file itself, such as the name.
            lookups->decorate(cells.back(), item);
        }
        // Set last, so the grid receives the cells with all that is known at this moment. Later
        // answers patch the cells it holds.
        grid.setItems(std::move(cells));
    }
    // The path must be in the shown listing: an unknown one gives index -1, which is not a valid
    // position. Ask again after another show(), which replaces the cells.
    const MGGridItem& cell(const std::string& path) {
        return grid.items()[grid.indexOf(BrowserItem::image(testing::imageFile(path)).id())];
    }
    static std::vector<BrowserItem> images(std::vector<std::string> paths) {
        std::vector<BrowserItem> items;
        for (const auto& path : paths)
            items.push_back(BrowserItem::image(testing::imageFile(path)));
        return items;
    }
    // One public web gallery of (path, name, asset identifier) photos.
    static void publish(std::vector<std::array<std::string, 3>> photos) {
        // The three lists run in parallel, so one index is one photo. An empty text keeps the
        // lists in step when a photo is known by fewer than three keys.
        PublishedGalleryEntry entry;
        entry.kind = PublishedGalleryKind::publicWeb;
        entry.sourcePaths.emplace();
        entry.sourceNames.emplace();
        entry.sourceAssetIDs.emplace();
        for (auto& [path, name, assetID] : photos) {
            entry.sourcePaths->push_back(path);
            entry.sourceNames->push_back(name);
            entry.sourceAssetIDs->push_back(assetID);
        }
        // Replaces the whole list of galleries, so a second call would drop the first gallery.
        PublishedGalleryStore::shared().entries.set({entry});
    }

    platform::testing::TestTimeScope time;
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    FakeMirrors mirrors;
    // By folder path, then file name: the name to show and whether there is only a preview of the
    // file.
    std::map<std::string, std::unordered_map<std::string, std::pair<std::string, bool>>>
        presentations;
    std::optional<URL> openFolder;
    std::string offline;
    std::set<std::string> absent;
    std::map<std::string, std::string> assetIDs;
    std::map<std::string, XMPMetadata> sidecars;
    int refreshes = 0, assetLookups = 0, xmpReads = 0, presentationCalls = 0;
    std::function<void(const URL&)> afterRead;  // on the lookups' queue, after each read
    // The lookups point into this vector, so changing it outside show() would leave them with
    // stale items.
    std::vector<BrowserItem> listing;  // kept while it is shown
    std::unique_ptr<GridLookups> lookups;
};

// Spelled as the program records a photo's asset identifier.
constexpr const char* idA = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr const char* idB = "3f2504e0-4f89-11d3-9a0c-0305e82c3302";

// Goes through the three ways a photo can be recognised. Path and name are answered at once, while
// the asset identifier needs a delayed pass whose findings arrive with a refresh.
TEST_F(GridLookupsTest, PublicWebMembershipByPathNameAndAssetIdentifier) {
    make();
    show(images({"/p/a.jpg"}));
    time.advanceAndRun(1.0);
    EXPECT_FALSE(cell("/p/a.jpg").isWebPublished);
    EXPECT_EQ(assetLookups, 0) << "nothing is looked up while nothing is published";

    // One photo known by its path, one by its name alone and one by its asset identifier alone.
    publish({{"/p/a.jpg", "a.jpg", idA}, {"", "b.jpg", ""}, {"", "", idB}});
    time.runUntilIdle();
    EXPECT_EQ(refreshes, 1) << "a changed gallery list lists the folder again";
    struct Case {
        const char* path;
        bool published;
    };
    // A photo published by name alone marks every file of that name, in any folder.
    for (const Case& c : {Case{"/p/a.jpg", true},
                          {"/q/b.jpg", true},
                          {"/p/b.jpg", true},
                          {"/p/c.jpg", false},
                          {"/p/d.jpg", false}})
        EXPECT_EQ(lookups->isWebPublished(URL::fileURL(c.path)), c.published) << c.path;

    // c and d were queued for one pass 0.25 s later; c turns out published.
    assetIDs = {{"/p/c.jpg", idB}};
    // The delay has run for 0.2 of its 0.25 seconds, so nothing has been looked up yet.
    time.advanceAndRun(0.2);
    EXPECT_EQ(assetLookups, 0);
    // Asked while the pass is still waiting, this neither restarts the delay nor gets a pass of
    // its own. The pass 0.05 seconds later looks up c, d and e together.
    lookups->isWebPublished(URL::fileURL("/p/e.jpg"));
    time.advanceAndRun(0.05);
    EXPECT_EQ(assetLookups, 3) << "requests within the delay join one pass";
    EXPECT_EQ(refreshes, 2) << "one rescan per pass";
    EXPECT_TRUE(lookups->isWebPublished(URL::fileURL("/p/c.jpg")));
    EXPECT_FALSE(lookups->isWebPublished(URL::fileURL("/p/d.jpg")));
    time.advanceAndRun(1.0);
    // d and e had no identifier. Asking for d again just now must not have queued another lookup.
    EXPECT_EQ(assetLookups, 3) << "an unknown identifier is remembered as none";
}

TEST_F(GridLookupsTest, LargeListingsLookUpNoIdentifiersAndReadSidecarsOnlyWhenDrawn) {
    make();
    // Published by asset identifier alone, so img7 could be recognised only through a lookup, and
    // its missing mark proves that none was made.
    publish({{"", "", idA}});
    assetIDs = {{"/p/img7.jpg", idA}};
    std::vector<std::string> paths;
    // One item above the limit of 5000, which switches the listing to lazy details.
    for (int i = 0; i < 5001; ++i) paths.push_back("/p/img" + std::to_string(i) + ".jpg");
    show(images(paths));
    EXPECT_TRUE(lookups->lazyDetails());
    time.advanceAndRun(1.0);
    EXPECT_EQ(assetLookups, 0);
    EXPECT_EQ(xmpReads, 0);
    EXPECT_FALSE(cell("/p/img7.jpg").isWebPublished);

    // Drawing a cell is what triggers its read in a large listing, so one request reads one
    // sidecar.
    lookups->requestedThumbnail(cell("/p/img7.jpg"));
    time.runUntilIdle();
    EXPECT_EQ(xmpReads, 1);

    // Exactly 5000 items still count as a normal listing.
    paths.pop_back();
    show(images(paths));
    EXPECT_FALSE(lookups->lazyDetails()) << "5000 items are built with details";
    time.runUntilIdle();
    // The normal listing reads each of its sidecars, img7 included, on top of the single read made
    // before.
    EXPECT_EQ(xmpReads, 1 + 5000);
}

TEST_F(GridLookupsTest, LazySidecarsPatchTheirCellOnce) {
    make();
    XMPMetadata record;
    record.basic.emplace();
    record.basic->rating = 4;
    record.basic->label = "violet";
    sidecars["/p/a.jpg"] = record;
    show(images({"/p/a.jpg", "/p/b.jpg"}));
    // Showing the listing has already asked for both sidecars. This repeated request is dropped
    // while the first is under way, and its identifier with it, so the total stays at 2 and the
    // right cell is patched.
    lookups->requestLazyXMP(URL::fileURL("/p/a.jpg"), "ignored");
    time.runUntilIdle();
    EXPECT_EQ(xmpReads, 2) << "a request while one runs is dropped";
    EXPECT_EQ(cell("/p/a.jpg").rating, 4);
    EXPECT_EQ(cell("/p/a.jpg").labelColor, gridLabelColor(XMPColorLabel::purple));
    // The pointer and the optional say different things: null means not read yet, and an empty
    // optional means read and found to have no sidecar.
    ASSERT_NE(lookups->lazyXMP("/p/b.jpg"), nullptr);
    EXPECT_FALSE(*lookups->lazyXMP("/p/b.jpg")) << "no sidecar is remembered as read";

    // A rebuild takes the stored record without reading again.
    show(images({"/p/a.jpg", "/p/b.jpg"}));
    time.runUntilIdle();
    EXPECT_EQ(xmpReads, 4) << "every new listing reads again";
    // The rating has to be on the new cell too, although the listing replaced the one patched
    // earlier.
    EXPECT_EQ(cell("/p/a.jpg").rating, 4);

    // A result whose cell is gone is kept and changes no cell.
    lookups->requestLazyXMP(URL::fileURL("/p/gone.jpg"), "image-/p/gone.jpg");
    // The path is not in the listing, so there is no cell to patch. The record is stored under its
    // path all the same, and the grid keeps its two cells.
    time.runUntilIdle();
    EXPECT_NE(lookups->lazyXMP("/p/gone.jpg"), nullptr);
    EXPECT_EQ(grid.items().size(), 2u);

    // An image on an unplugged disk is missing and shown from its preview.
    offline = "/p/b.jpg";
    show(images({"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(cell("/p/b.jpg").isOriginalMissing);
    EXPECT_TRUE(cell("/p/b.jpg").isPreviewSource);
    EXPECT_FALSE(cell("/p/a.jpg").isOriginalMissing);
}

// A record read in the background gives its cell the rating as the builder
// reads one: a rejected photo's -1 shows no stars and is not raised to 0.
TEST_F(GridLookupsTest, ALazyRecordsRatingIsReadAsTheBuilderReadsIt) {
    make();
    XMPMetadata record;
    record.basic.emplace();
    record.basic->rating = -1;
    sidecars["/p/a.jpg"] = record;
    show(images({"/p/a.jpg"}));
    time.runUntilIdle();
    EXPECT_EQ(cell("/p/a.jpg").rating, -1);
    // A cell built afresh from the item has not seen the sidecar. decorate() fills it from the
    // held record, and that path must keep the -1 just as the patch did.
    MGGridItem again = makeGridItem(listing[0]);
    lookups->decorate(again, listing[0]);  // from the record now held
    EXPECT_EQ(again.rating, -1);
}

// The disk comes back while the shadow's sidecar is being read: the grid
// shows the disk's listing before that read's answer arrives.
TEST_F(GridLookupsTest, AReadAskedForByAnEarlierListingIsDroppedAndTheShownListingReadsAgain) {
    make();
    XMPMetadata offlineRecord;
    offlineRecord.basic.emplace();
    offlineRecord.basic->rating = 3;
    sidecars["/p/a.jpg"] = offlineRecord;
    bool replugged = false;
    afterRead = [&](const URL&) {
        // Acts on the first read only. The new listing reads again and would otherwise show yet
        // another listing after each read.
        if (std::exchange(replugged, true)) return;
        // Queued on the main queue before the read returns its record. The new listing is
        // therefore shown first, and the old answer of 3 stars arrives for a listing that is gone.
        platform::DispatchQueue::main().async([&] {
            sidecars.erase("/p/a.jpg");
            show(images({"/p/a.jpg"}));
        });
    };
    show(images({"/p/a.jpg"}));
    time.runUntilIdle();
    // One read for each listing. Without the second, the cell would be left waiting for an answer
    // that was dropped.
    EXPECT_EQ(xmpReads, 2) << "the shown listing reads the sidecar again";
    // The sidecar was erased before the second listing, so 0 comes from the new read, while a 3
    // would be the earlier answer.
    EXPECT_EQ(cell("/p/a.jpg").rating, 0);
    ASSERT_NE(lookups->lazyXMP("/p/a.jpg"), nullptr);
    // What is held must be the later result as well, or the next decoration would bring the old
    // rating back.
    EXPECT_FALSE(*lookups->lazyXMP("/p/a.jpg"));
}

// A photo whose file is gone is missing, but a large listing is built
// without looking, and an unplugged one is missing either way.
TEST_F(GridLookupsTest, PhotosWithoutTheirFileAreMissingInListingsWithDetails) {
    make();
    // "away" is both absent and offline, "gone" is absent only. In the large listing this
    // separates the two reasons: gone is not looked at and passes as present, away is still
    // missing.
    absent = {"/p/gone.jpg", "/p/away.jpg"};
    offline = "/p/away.jpg";
    struct Case {
        std::size_t listed;
        const char* path;
        bool missing;
    };
    for (const Case& c :
         {Case{3, "/p/here.jpg", false}, Case{3, "/p/gone.jpg", true}, Case{3, "/p/away.jpg", true},
          Case{5001, "/p/gone.jpg", false}, Case{5001, "/p/away.jpg", true}}) {
        std::vector<std::string> paths{"/p/here.jpg", "/p/gone.jpg", "/p/away.jpg"};
        // Fills the list up to the wanted length. With 3 listed nothing is added, and with 5001
        // the listing passes the limit for details.
        for (std::size_t i = paths.size(); i < c.listed; ++i)
            paths.push_back("/p/img" + std::to_string(i) + ".jpg");
        show(images(paths));
        EXPECT_EQ(cell(c.path).isOriginalMissing, c.missing) << c.path << " of " << c.listed;
        // Only an unplugged disk makes the preview the source. A deleted file is missing without
        // that mark.
        EXPECT_EQ(cell(c.path).isPreviewSource, c.path == offline) << c.path;
    }
}

// Without a fileExists service the disk answers: a file or a link (even a
// dangling one) is there; a file of a folder that is gone, or of a "folder"
// that is a file, is not; a folder made again between listings is looked at anew.
TEST_F(GridLookupsTest, TheDiskSaysWhichListedFilesAreMissing) {
    const auto folder = platform::testing::makeScratchFolder("lookups-exists");
    const auto other = folder / "other";
    std::filesystem::create_directory(other);
    std::ofstream(folder / "here.jpg") << "x";
    std::ofstream(other / "there.jpg") << "x";
    // The target does not exist, yet the link is an entry of the folder and must count as present.
    std::filesystem::create_symlink(folder / "nowhere.jpg", folder / "link.jpg");
    // Built without make(), so no service is set and the lookups fall back to the disk.
    lookups = std::make_unique<GridLookups>(grid, GridLookups::Services{});
    const auto p = [&](const std::filesystem::path& path) { return path.string(); };
    const std::vector<std::pair<std::string, bool>> cases{
        {p(folder / "here.jpg"), false},      {p(folder / "link.jpg"), false},
        {p(folder / "gone.jpg"), true},       {p(other / "there.jpg"), false},
        {p(folder / "none" / "a.jpg"), true}, {p(folder / "here.jpg" / "a.jpg"), true},
        {p(folder / "here.jpg"), false},
    };
    std::vector<std::string> paths;
    for (const auto& [path, missing] : cases) paths.push_back(path);
    show(images(paths));
    // Read by position and not through cell(), because here.jpg is listed twice and an identifier
    // would lead to one of the two cells only.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(grid.items()[i].isOriginalMissing, cases[i].second) << cases[i].first;

    // The folder keeps its path but has different contents. An answer remembered from the first
    // listing would still call there.jpg present and would not know new.jpg.
    std::filesystem::remove_all(other);
    std::filesystem::create_directory(other);
    std::ofstream(other / "new.jpg") << "x";
    show(images({p(other / "new.jpg"), p(other / "there.jpg")}));
    EXPECT_FALSE(grid.items()[0].isOriginalMissing);
    EXPECT_TRUE(grid.items()[1].isOriginalMissing);
}

// An alias file is named after its photo and points at it while it exists;
// lists above 5,000 items read no marks.
TEST_F(GridLookupsTest, AliasesAreNamedAfterTheirPhoto) {
    make();
    const auto folder = platform::testing::makeScratchFolder("lookups-alias");
    platform::testing::writeTinyJPEG(folder / "IMG_1.jpg");
    platform::testing::writeTinyJPEG(folder / "IMG_1 copy.jpg");
    platform::testing::writeTinyJPEG(folder / "lost copy.jpg");
    // The mark holds the name of the photo the copy belongs to. Some file systems cannot store
    // such attributes, and the test is then skipped.
    if (!cameraraw::setAliasAttribute(folder / "IMG_1 copy.jpg", "IMG_1.jpg") ||
        !cameraraw::setAliasAttribute(folder / "lost copy.jpg", "lost.jpg"))
        GTEST_SKIP() << "no user attributes on this file system";
    const std::string alias = (folder / "IMG_1 copy.jpg").string();
    const std::string lost = (folder / "lost copy.jpg").string();
    show(images({alias, lost}));
    EXPECT_TRUE(cell(alias).isAlias);
    // The shown name drops the photo's extension.
    EXPECT_EQ(cell(alias).name, "alias of IMG_1");
    EXPECT_EQ(cell(alias).aliasOriginURL, URL::fileURL((folder / "IMG_1.jpg").string()));
    EXPECT_TRUE(cell(lost).isAlias);
    // The photo named by the mark does not exist. The file remains an alias, but there is nothing
    // to point at.
    EXPECT_FALSE(cell(lost).aliasOriginURL);

    // What an alias points at is remembered until a rename forgets it.
    ASSERT_TRUE(cameraraw::setAliasAttribute(folder / "lost copy.jpg", "IMG_1.jpg"));
    // The mark now names an existing photo, but the empty answer from the first listing is still
    // used.
    show(images({alias, lost}));
    EXPECT_FALSE(cell(lost).aliasOriginURL);
    // After this the next listing reads the mark again and finds IMG_1.jpg.
    lookups->forgetAliasOrigins();
    show(images({alias, lost}));
    EXPECT_EQ(cell(lost).aliasOriginURL, URL::fileURL((folder / "IMG_1.jpg").string()));
}

// Where the disk answers, the one look at each entry still tells a marked link
// (an alias, also when its photo is gone) and a marked copy from a plain link
// or file.
TEST_F(GridLookupsTest, TheDiskTellsLinkAndCopyAliasesFromPlainFiles) {
    const auto folder = platform::testing::makeScratchFolder("lookups-alias-disk");
    platform::testing::writeTinyJPEG(folder / "IMG_2.jpg");
    platform::testing::writeTinyJPEG(folder / "IMG_3.jpg");
    platform::testing::writeTinyJPEG(folder / "marked.jpg");
    // A regular file with a mark, the second form an alias can take next to a link.
    if (!cameraraw::setAliasAttribute(folder / "marked.jpg", "IMG_2.jpg"))
        GTEST_SKIP() << "no user attributes on this file system";
    // Both aliases are made while their photos exist. IMG_3.jpg is removed afterwards, which
    // leaves the second alias as a marked link to nothing.
    const auto linked = cameraraw::createAliasFile(URL::fileURL((folder / "IMG_2.jpg").string()));
    const auto orphan = cameraraw::createAliasFile(URL::fileURL((folder / "IMG_3.jpg").string()));
    ASSERT_TRUE(linked && orphan);
    ASSERT_FALSE(linked->isRealCopy);
    std::filesystem::remove(folder / "IMG_3.jpg");
    // A link to a photo without the mark, so it must keep its own name and not be shown as an
    // alias.
    std::filesystem::create_symlink("IMG_2.jpg", folder / "plain link.jpg");
    lookups = std::make_unique<GridLookups>(grid, GridLookups::Services{});
    const URL photo = URL::fileURL((folder / "IMG_2.jpg").string());
    struct Case {
        std::string path;
        bool alias;
        std::string name;
        std::optional<URL> origin;
        bool missing;
    };
    // The orphan has no origin yet is not missing, because the alias itself is still in the
    // folder. The removed photo is listed too, and it is the one reported as missing.
    const Case cases[] = {
        {linked->url.path(), true, "alias of IMG_2", photo, false},
        {orphan->url.path(), true, "alias of IMG_3", std::nullopt, false},
        {(folder / "marked.jpg").string(), true, "alias of IMG_2", photo, false},
        {(folder / "plain link.jpg").string(), false, "plain link.jpg", std::nullopt, false},
        {photo.path(), false, "IMG_2.jpg", std::nullopt, false},
        {(folder / "IMG_3.jpg").string(), false, "IMG_3.jpg", std::nullopt, true},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    show(images(paths));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cell(c.path).isAlias, c.alias);
        EXPECT_EQ(cell(c.path).name, c.name);
        EXPECT_EQ(cell(c.path).aliasOriginURL, c.origin);
        EXPECT_EQ(cell(c.path).isOriginalMissing, c.missing);
    }
}

TEST_F(GridLookupsTest, FoldersAreCountedAgainWhenTheyChangeAndIncludeArrivingFiles) {
    make();
    const auto root = platform::testing::makeScratchFolder("lookups-count");
    std::filesystem::create_directories(root / "sub" / "inner");
    platform::testing::writeTinyJPEG(root / "sub" / "a.jpg");
    const URL sub = URL::fileURL((root / "sub").string(), true);
    show({BrowserItem::folder(sub)});
    // The listing has already asked for this count, so the repeated request must not disturb the
    // result, and its identifier matches no cell.
    lookups->requestFolderCount(sub, "again");
    time.runUntilIdle();
    // One inner folder and one photo, so folders count as entries too.
    EXPECT_EQ(lookups->folderCount(sub), 2);
    EXPECT_EQ(grid.items()[0].subCount, 2);

    // A file written into the folder (a conversion, an alias) counts in the
    // next listing, which shows the old count until the new one is there.
    platform::testing::writeTinyJPEG(root / "sub" / "b.jpg");
    show({BrowserItem::folder(sub)});
    // The old count is shown at once in the new listing, so the number does not disappear while
    // the folder is counted again.
    EXPECT_EQ(grid.items()[0].subCount, 2);
    time.runUntilIdle();
    EXPECT_EQ(grid.items()[0].subCount, 3);
    // A folder whose modification time stayed is not listed again.
    const auto stamp = std::filesystem::last_write_time(root / "sub");
    // The folder now holds four entries, but its modification time is put back to the value it had
    // at three. The count stays at 3, which shows that the time alone decides.
    platform::testing::writeTinyJPEG(root / "sub" / "c.jpg");
    std::filesystem::last_write_time(root / "sub", stamp);
    show({BrowserItem::folder(sub)});
    time.runUntilIdle();
    EXPECT_EQ(grid.items()[0].subCount, 3);

    // A mirrored folder adds the files announced but not arrived.
    const URL mirrored = URL::fileURL("/m/shared/Trip", true);
    // Nothing of this folder is on the disk, so the 2 comes entirely from the announced files.
    mirrors.pending["/m/shared/Trip"] = {{}, {}};
    show({BrowserItem::folder(mirrored)});
    time.runUntilIdle();
    EXPECT_EQ(grid.items()[0].subCount, 2);
}

TEST_F(GridLookupsTest, UploadsBlinkOnlyAfterTheirSetChangesAndStopInTheFirstPhase) {
    // Set before the lookups exist. An upload already under way marks its cell but does not start
    // the blinking.
    WebPublishActivity::shared().uploadingPaths.set({"/p/a.jpg"});
    make();
    show(images({"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(cell("/p/a.jpg").isWebUploading);
    EXPECT_FALSE(cell("/p/b.jpg").isWebUploading);
    EXPECT_FALSE(lookups->blinks());

    // A change of the set asks for one refresh and starts the blinking.
    WebPublishActivity::shared().uploadingPaths.set({"/p/a.jpg", "/p/b.jpg"});
    time.runUntilIdle();
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(lookups->blinks());
    std::vector<bool> phases;
    for (int tick = 0; tick < 3; ++tick) {
        // Each interval turns the phase over, starting with true.
        time.advanceAndRun(GridLookups::blinkInterval);
        phases.push_back(grid.webUploadBlinkPhase());
    }
    EXPECT_EQ(phases, (std::vector<bool>{true, false, true}));

    // The last tick left the phase at true. Emptying the set must also put it back to false, or
    // the cells would stay in the second phase with nothing left to turn them over.
    WebPublishActivity::shared().uploadingPaths.set({});
    time.runUntilIdle();
    EXPECT_FALSE(lookups->blinks());
    EXPECT_FALSE(grid.webUploadBlinkPhase());
}

// A mirrored file shows the name its owner gave it, with that name's pill.
TEST_F(GridLookupsTest, AMirroredFileShowsThePillOfItsPresentedName) {
    make();
    // The file on disk is a JPEG by name, so a HEIC pill and its colour can come only from the
    // presented name.
    presentations["/m/shared/Trip"] = {{"a.jpg", {"Sunset.HEIC", false}}};
    show(images({"/m/shared/Trip/a.jpg"}));
    const MGGridItem& shown = cell("/m/shared/Trip/a.jpg");
    EXPECT_EQ(shown.name, "Sunset.HEIC");
    EXPECT_EQ(shown.fileType, "HEIC");
    EXPECT_EQ(shown.fileTypeColor, 0xFF14B8A6u);
}

// Covers what happens when mirrored folders report a change: cells are patched at once,
// placeholders that have arrived are dropped, and a folder refresh follows after a delay if
// something really differs.
TEST_F(GridLookupsTest, SharedFolderChangesRescanOncePerSignature) {
    make();
    const auto root = platform::testing::makeScratchFolder("lookups-mirror");
    openFolder = URL::fileURL("/m/shared/Trip", true);
    presentations["/m/shared/Trip"] = {{"a.jpg", {"A.JPG", true}}, {"b.jpg", {"b.jpg", false}}};
    std::vector<BrowserItem> items = images({"/m/shared/Trip/a.jpg", "/m/shared/Trip/b.jpg"});
    // Placed in a scratch folder because paths outside "/p/" are looked up on disk, so this
    // placeholder can really arrive.
    const std::string arriving = (root / "late.jpg").string();
    // The second argument makes this item a remote placeholder: its cell is read-only and its path
    // is remembered as awaited.
    items.push_back(BrowserItem::image(testing::imageFile("/m/shared/Trip/never.jpg", true)));
    show(items);
    EXPECT_EQ(cell("/m/shared/Trip/a.jpg").name, "A.JPG");
    EXPECT_TRUE(cell("/m/shared/Trip/a.jpg").isPreviewOnly);
    EXPECT_TRUE(cell("/m/shared/Trip/never.jpg").isReadOnly);
    EXPECT_EQ(presentationCalls, 1) << "one folder asked once per listing";

    lookups->noteRemotePlaceholder(arriving);
    platform::testing::writeTinyJPEG(arriving);
    // Takes back the preview-only flag. The cell has to change without a new listing.
    presentations["/m/shared/Trip"]["a.jpg"].second = false;
    // Two reports in a row are one change and lead to one refresh after the delay.
    lookups->sharedFoldersChanged();
    lookups->sharedFoldersChanged();
    // Its file exists now, so the path is no longer awaited, while never.jpg has no file and
    // stays.
    EXPECT_FALSE(lookups->remotePlaceholderPaths().contains(arriving));
    EXPECT_TRUE(lookups->remotePlaceholderPaths().contains("/m/shared/Trip/never.jpg"));
    EXPECT_FALSE(cell("/m/shared/Trip/a.jpg").isPreviewOnly);
    EXPECT_TRUE(lookups->isMissingRemotePlaceholder(cell("/m/shared/Trip/never.jpg")));
    time.advanceAndRun(GridLookups::mirrorRescanDelay);
    EXPECT_EQ(refreshes, 1);
    lookups->sharedFoldersChanged();
    time.advanceAndRun(GridLookups::mirrorRescanDelay);
    EXPECT_EQ(refreshes, 1) << "an unchanged signature schedules nothing";
    // An announced file is part of what is compared, so this counts as a change and brings the
    // second refresh.
    mirrors.pending["/m/shared/Trip"] = {{}};
    lookups->sharedFoldersChanged();
    time.advanceAndRun(GridLookups::mirrorRescanDelay);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(GridLookupsTest, OnlyTheLastPublishedScrollOffsetIsWritten) {
    make();
    std::vector<double> written;
    lookups->publishScrollOffset(10, [&](double p) { written.push_back(p); });
    lookups->publishScrollOffset(20, [&](double p) { written.push_back(p); });
    // The latest offset is known at once, before either write has run.
    EXPECT_EQ(lookups->lastBindingScroll(), 20);
    time.runUntilIdle();
    // The write is deferred, and the second offset replaces the first before the loop gets to it,
    // so 10 never reaches the receiver.
    EXPECT_EQ(written, (std::vector<double>{20}));
}

}  // namespace
}  // namespace quillmarsh

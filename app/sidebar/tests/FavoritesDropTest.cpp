/*
 * Checks how sidebar favourites are added, moved, highlighted and described, from plain arithmetic
 * and text functions up to a FolderManager working on real directories. The folder tests share a
 * fixture that starts with favourites a to d; they run the queued main-loop work before looking at
 * which folder is open. The drop highlight is driven by a fake mouse button and a test clock
 * advanced by the state's own delays. The row-text tests need neither loop nor disk: they feed
 * hand-made folders, previews and catalogue entries through tables of expected strings and
 * accessories.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/sidebar/FavoritesDrop.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;
namespace fs = std::filesystem;

// The target is a gap between rows, counted before the dragged row is taken out, while the result
// is the row's final index. A target past either end is clamped; a source outside the list, or a
// drop that changes nothing, yields no value.
TEST(FavoritesDrop, MoveDestinationOfAnInsertionPosition) {
    struct Case {
        std::ptrdiff_t count, from, to;
        std::optional<std::size_t> lands;
    };
    // With four rows, the gaps 2 and 3 both touch row 2, so dropping it there moves nothing. Row 0
    // dropped at 99 is clamped to gap 4, and taking the row out shifts that to index 3; gap 3
    // becomes index 2 the same way. Source 4 is refused because the last row is 3.
    const std::vector<Case> cases = {
        {4, 2, 2, std::nullopt},
        {4, 2, 3, std::nullopt},
        {4, 2, 0, 0},
        {4, 0, 99, 3},
        {4, 0, 3, 2},
        {4, 3, -5, 0},
        {4, 4, 0, std::nullopt},
        {4, -1, 0, std::nullopt},
        {0, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        EXPECT_EQ(favoriteMoveDestination(c.count, c.from, c.to), c.lands);
    }
    EXPECT_EQ(favoriteDragText(2), "mgfolder:2");
    EXPECT_EQ(favoriteOffsetFromDragText("mgfolder:12"), 12u);
    // The number must be present, unsigned and run to the end of the text, and the prefix must
    // match, so text dragged from elsewhere is not mistaken for a row.
    for (const char* text : {"mgfolder:", "mgfolder:1x", "folder:1", "mgfolder:-1", ""})
        EXPECT_FALSE(favoriteOffsetFromDragText(text)) << text;
}

class FavoritesDropFolders : public ::testing::Test {
protected:
    // The favourites are added in alphabetical order, which the expected lists below build on.
    // Running the loop here keeps work queued by the set-up from landing in the middle of a test.
    void SetUp() override {
        root = platform::testing::makeScratchFolder("favourites-drop");
        folders = testing::makeTestFolderManager(defaults, center);
        for (const char* name : {"a", "b", "c", "d"}) folders->addFavorite(folder(name));
        time.runUntilIdle();
    }
    // Queued work runs while the manager still exists; the manager then goes before the defaults
    // and the notification center it was built with.
    void TearDown() override {
        time.runUntilIdle();
        folders.reset();
    }
    // Creates the directory as a side effect, so a URL from here names a folder that exists.
    // Calling it again for the same name is harmless, which lets tests refer to "a" or "b" anew.
    URL folder(const std::string& name) {
        fs::create_directories(root / name);
        return URL::fileURL((root / name).string(), true);
    }
    // Reads the list as it stands, in display order, without running the loop; a test that depends
    // on queued work has to run it first.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& favorite : folders->folders.get())
            out.push_back(favorite.url.lastPathComponent());
        return out;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    platform::testing::TestTimeScope time;
    fs::path root;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("drop-defaults") /
                                    "defaults.json"};
    platform::NotificationCenter center;
    std::shared_ptr<FolderManager> folders;
};

TEST_F(FavoritesDropFolders, DroppedFoldersLandInOrderAndKnownOnesMove) {
    ASSERT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A drop that adds something leaves the shared-content sections unselected.
    platform::Published<std::optional<SidebarNode>> sectionSelection;
    sectionSelection.set(SidebarNode::person("Anna"));
    auto first =
        addFavoritesAt(*folders, {folder("x"), folder("y"), folder("z")}, 1, &sectionSelection);
    time.runUntilIdle();
    // Stops the test here if nothing was added, since the result is dereferenced below. It is the
    // URL of the first folder dropped, which is also the one opened.
    ASSERT_TRUE(first);
    EXPECT_FALSE(sectionSelection.get());
    EXPECT_EQ(first->lastPathComponent(), "x");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "x", "y", "z", "b", "c", "d"}));
    EXPECT_EQ(folders->currentDirectory.get()->standardized().path(), (root / "x").string());

    // The favourite at 0 dropped at 3 ends at 2; the next URL goes after it.
    addFavoritesAt(*folders, {folder("a"), folder("n")}, 3);
    time.runUntilIdle();
    // Taking a from index 0 turns gap 3 into index 2, giving x, y, a, z and so on. Then n goes in
    // at index 3, right behind a and before z.
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y", "a", "n", "z", "b", "c", "d"}));

    std::ofstream(root / "notes.txt") << "x";
    // Selected again because the first drop cleared it; a refused drop has to leave it alone.
    sectionSelection.set(SidebarNode::person("Anna"));
    // A plain file, a path with nothing at it and a web address used as a path are all refused, so
    // no URL comes back. The position -5 does no harm either.
    EXPECT_FALSE(addFavoritesAt(
        *folders,
        {URL::fileURL((root / "notes.txt").string()), URL::fileURL((root / "gone").string()),
         URL::fileURL("https://example.org/photos")},
        -5, &sectionSelection));
    EXPECT_EQ(names().size(), 8u);
    EXPECT_TRUE(sectionSelection.get());
}

// "Add Folder…" opens what it adds, also while another folder is open; with
// several folders chosen the last one stays open, and a folder that is
// already a favourite opens too. The program's own folders are refused and
// the open one stays.
TEST_F(FavoritesDropFolders, FoldersChosenWithAddFolderOpen) {
    // Reads the current directory afresh at each call. It dereferences the optional, so a folder
    // must be open.
    const auto open = [&] { return folders->currentDirectory.get()->standardized().path(); };
    // Of the four favourites added by the set-up, the first is the open one, so the changes below
    // are real changes.
    ASSERT_EQ(open(), (root / "a").string());
    addChosenFolders(*folders, {folder("x")});
    time.runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "x"}));
    EXPECT_EQ(open(), (root / "x").string());

    addChosenFolders(*folders, {folder("y"), folder("z")});
    time.runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "x", "y", "z"}));
    EXPECT_EQ(open(), (root / "z").string());

    // b is already listed: the list stays at seven entries, yet the folder opens.
    addChosenFolders(*folders, {folder("b")});
    time.runUntilIdle();
    EXPECT_EQ(names().size(), 7u);
    EXPECT_EQ(open(), (root / "b").string());

    const std::string own = ownDataFolderPaths().front();
    // The folder is created first, so that the refusal below cannot come from a missing directory.
    fs::create_directories(own);
    addChosenFolders(*folders, {URL::fileURL(own, true)});
    time.runUntilIdle();
    EXPECT_EQ(names().size(), 7u);
    EXPECT_EQ(open(), (root / "b").string());
}

// The loop is not run between a move and the check, so a move has to show in the list by the time
// the call returns. Each step starts from the order the previous one left.
TEST_F(FavoritesDropFolders, MovesThroughTheInsertionArithmetic) {
    // Gap 3 lies directly behind row 2, so nothing moves and c is still at index 2 for the next
    // call.
    EXPECT_FALSE(moveFavorite(*folders, 2, 3));
    EXPECT_TRUE(moveFavorite(*folders, 2, 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_TRUE(moveFavorite(*folders, 0, 99));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "d", "c"}));
}

TEST(FavoritesDropState, HighlightFollowsTheButtonAndEndsWithTheDrag) {
    platform::testing::TestTimeScope time;
    bool down = true;
    // The state asks this callback for the button and the lambda holds a reference to the flag, so
    // the flag is declared before the state and outlives it.
    FavoritesDropState state([&] { return down; });
    state.setInsertion(2);
    EXPECT_TRUE(state.highlight());
    state.setInsertion(std::nullopt);  // left the list: the highlight stays a moment
    EXPECT_TRUE(state.highlight());
    time.advanceAndRun(FavoritesDropState::highlightResetDelay);
    EXPECT_FALSE(state.highlight());

    state.setInsertion(1);
    // One poll with the button still down must not end the drag; the next one, after the release,
    // clears both the highlight and the insertion.
    time.advanceAndRun(FavoritesDropState::dragEndPollInterval);
    EXPECT_TRUE(state.highlight());
    down = false;  // released outside the window
    time.advanceAndRun(FavoritesDropState::dragEndPollInterval);
    EXPECT_FALSE(state.highlight());
    EXPECT_FALSE(state.insertion());

    state.setInsertion(3);  // no button held: cleared at once
    EXPECT_FALSE(state.insertion());
    EXPECT_FALSE(state.highlight());
}

TEST(FolderRowText, SizesAndSubtitles) {
    // Units step by 1000, not 1024. KB are whole numbers, MB show up to one decimal and GB up to
    // two, with trailing zeros dropped. Rounding can carry into the next unit: 999,600 bytes round
    // to 1000 KB and so read "1 MB".
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "Zero KB"},          {1, "1 byte"},       {999, "999 bytes"},
        {1000, "1 KB"},          {340'400, "340 KB"}, {999'600, "1 MB"},
        {25'300'000, "25.3 MB"}, {2'000'000, "2 MB"}, {1'240'000'000, "1.24 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(fileStyleByteCount(bytes), text) << bytes;

    const MappedFolder photo{platform::UUID::random(), URL::fileURL("/p/Trip/IMG_0042.CR3"), true,
                             true};
    const MappedFolder atRoot{platform::UUID::random(), URL::fileURL("/DSC_1.jpg"), true, true};
    const MappedFolder album{platform::UUID::random(), URL::fileURL("/p/Album", true), false, true};
    const MappedFolder unplugged{platform::UUID::random(),
                                 URL::fileURL("/media/ann/Card/DCIM", true), false, false};
    EXPECT_EQ(folderRowTitle(photo).name, "IMG_0042");
    EXPECT_EQ(folderRowTitle(photo).extension, "CR3");
    EXPECT_EQ(folderRowTitle(album).extension, "");
    struct Case {
        const MappedFolder* folder;
        std::optional<FavoritePreview> preview;
        std::optional<std::string> subtitle;
    };
    // A photo shows its kind, the size if a preview is known, and its parent folder. A folder
    // shows the count, then the size unless that is zero, and has no subtitle without a preview. A
    // disconnected disk overrides even a preview that is at hand.
    const std::vector<Case> cases = {
        {&photo, FavoritePreview{std::nullopt, 1, 25'000'000}, "photo · 25 MB · Trip"},
        {&photo, std::nullopt, "photo · Trip"},
        {&atRoot, std::nullopt, "photo · /"},  // the root's own name
        {&album, std::nullopt, std::nullopt},
        {&album, FavoritePreview{std::nullopt, 0, 0}, "0"},
        {&album, FavoritePreview{std::nullopt, 1234, 5'600'000'000}, "1234 · 5.6 GB"},
        {&album, FavoritePreview{std::nullopt, 3, 0}, "3"},
        {&unplugged, FavoritePreview{std::nullopt, 3, 10}, "Disk not connected"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderRowShownSubtitle(*c.folder, c.preview), c.subtitle);
    EXPECT_TRUE(isOnExternalDisk(unplugged));
    EXPECT_FALSE(isOnExternalDisk(album));
    // The match respects path components: "/Photos2" merely begins with the same letters, and a
    // trailing slash on the folder makes no difference.
    EXPECT_TRUE(isCachingInside("/Photos/a.jpg", "/Photos"));
    EXPECT_FALSE(isCachingInside("/Photos2/a.jpg", "/Photos"));
    EXPECT_TRUE(isCachingInside("/x/a.jpg", "/x/"));
}

// Builds a catalogue entry with just the fields the count depends on; the rest keep their
// defaults.
SharedFolderEntry mirroredEntry(const std::string& path, std::size_t downloaded, std::size_t total,
                                std::optional<int> declared = std::nullopt) {
    SharedFolderEntry entry;
    entry.localURL = URL::fileURL(path, true);
    entry.downloadedPreviewCount = downloaded;
    entry.assetCount = total;
    entry.declaredPhotoCount = declared;
    return entry;
}

// A favourite inside the mirrored trees counts the downloaded previews of the
// mirrored folders at or below it, and says what the count means.
TEST(FolderRowText, MirroredFavouritesCountDownloadedPreviews) {
    const std::vector<SharedFolderEntry> catalogue = {
        mirroredEntry("/m/Shared/Trip/Day 1", 10, 20),
        mirroredEntry("/m/Shared/Trip/Day 2", 5, 5),
        mirroredEntry("/m/Shared/Trip 2", 3, 9),
        mirroredEntry("/m/Shared/Done", 7, 7),
        mirroredEntry("/m/Shared/Announced", 0, 0, 250),
        mirroredEntry("/m/Shared/Empty/a", 0, 0),
        mirroredEntry("/m/Shared/Empty/b", 0, 0),
    };
    struct Case {
        std::string favourite;
        std::vector<SharedFolderEntry> catalogue;
        std::optional<std::string> count;
    };
    // A copy in which Day 1 is fully downloaded. Each case holds its own catalogue, so both states
    // fit in one table.
    auto complete = catalogue;
    complete[0].downloadedPreviewCount = 20;
    // Trip sums Day 1 and Day 2: 10 + 5 downloaded of 20 + 5. Once both numbers agree, one is
    // shown: "25". Announced has no assets yet, so its declared 250 stands in. An empty folder
    // that is itself an entry reads "0", while a parent of empty entries has no count.
    const std::vector<Case> cases = {
        {"/m/Shared/Trip", catalogue, "15/25"},  // not "Trip 2", a sibling named like it
        {"/m/Shared/Trip", complete, "25"},           {"/m/Shared/Trip 2", catalogue, "3/9"},
        {"/m/Shared/Trip/Day 2", catalogue, "5"},     {"/m/Shared/Announced", catalogue, "250"},
        {"/m/Shared/Empty", catalogue, std::nullopt},  // two folders, no photo yet
        {"/m/Shared/Empty/a", catalogue, "0"},        {"/m/Elsewhere", catalogue, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirroredPhotoCount(URL::fileURL(c.favourite, true), c.catalogue), c.count)
            << c.favourite;

    const MappedFolder trip{platform::UUID::random(), URL::fileURL("/m/Shared/Trip", true), false,
                            true};
    const FavoritePreview counted{std::nullopt, 12, 4'000'000};
    // A mirrored count replaces the whole preview text, the size included.
    EXPECT_EQ(folderRowShownSubtitle(trip, counted, "15/25"), "15/25");
    EXPECT_EQ(folderRowShownSubtitle(trip, counted), "12 · 4 MB");
    // The 11/26 is a fixed example within the help text, unrelated to this folder's numbers, and
    // appears just when the second argument is true.
    EXPECT_NE(folderRowHelp(trip, true).find("“11/26” means 26 photos, 11 of them already"),
              std::string::npos);
    EXPECT_EQ(folderRowHelp(trip, false).find("11/26"), std::string::npos);
}

// The accessories beside a favourite's title, in their order, with their
// symbols, inks and help texts.
TEST(FolderRowText, AccessoriesShowCachingDiskAndSharing) {
    using Kind = FolderRowAccessory::Kind;
    using Ink = FolderRowAccessory::Ink;
    const MappedFolder local{platform::UUID::random(), URL::fileURL("/p/Album", true), false, true};
    const MappedFolder disk{platform::UUID::random(), URL::fileURL("/media/ann/Card/DCIM", true),
                            false, true};
    // Differs from the connected disk in availability alone, so the changed symbol, ink and help
    // text come from that flag.
    MappedFolder unplugged = disk;
    unplugged.isAvailable = false;
    const FolderRowAccessory caching{Kind::progress, "", Ink::secondary,
                                     "Caching thumbnails in this folder…"};
    const FolderRowAccessory onDisk{Kind::disk, "externaldrive.fill", Ink::secondary,
                                    "On an external disk"};
    const FolderRowAccessory missing{Kind::disk, "externaldrive.badge.xmark", Ink::orange,
                                     "External disk not connected"};
    const FolderRowAccessory shared{Kind::shared, "person.crop.circle.badge.checkmark", Ink::accent,
                                    "Shared with other people via the cloud"};
    // Takes a copy and changes the ink alone, so the expected accessories above stay usable for
    // the other rows.
    auto onCurrent = [](FolderRowAccessory a) {
        a.ink = Ink::onCurrentRow;
        return a;
    };
    struct Case {
        const MappedFolder* folder;
        bool caching, current, shared;
        std::vector<FolderRowAccessory> accessories;
    };
    // The order is progress, disk, sharing. On the current row the one ink replaces the usual
    // ones, even the orange of a missing disk.
    const std::vector<Case> cases = {
        {&local, false, false, false, {}},
        {&local, true, false, true, {caching, shared}},
        {&local, false, true, true, {onCurrent(shared)}},
        {&disk, true, false, false, {caching, onDisk}},
        {&disk, false, true, false, {onCurrent(onDisk)}},
        {&unplugged, true, false, true, {missing, shared}},  // no progress on a missing disk
        {&unplugged, false, true, false, {onCurrent(missing)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderRowAccessories(*c.folder, c.caching, c.current, c.shared), c.accessories)
            << c.folder->url.path() << " caching " << c.caching << " current " << c.current
            << " shared " << c.shared;
}

}  // namespace
}  // namespace quillmarsh

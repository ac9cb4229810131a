/*
 * Builds context menus for grid items and checks their titles, states and submenus without any
 * real service behind them. A fixture supplies a table of callbacks that read its own members, a
 * test adds or replaces callbacks, and a GridContextMenuBuilder made from that table turns an item
 * into a GridMenu. Because the fixture's callbacks look at the members when called, changing a
 * member changes later menus. The History submenu takes a second step: it is built empty and gets
 * its entries from refill.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/grid/GridContextMenu.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// The id is derived from the path, so "/p/a.jpg" gives "image-/p/a.jpg". Folder items start here
// as well, and the caller then sets isFolder.
MGGridItem photo(const std::string& path) {
    MGGridItem item;
    item.url = URL::fileURL(path);
    item.itemID = "image-" + path;
    return item;
}

// The photo menu's titles between its fixed ends, for a plain photo.
const std::vector<std::string> plainPhotoMenu{"Edit in Orvel",
                                              "History",
                                              "-",
                                              "Publish Online…",
                                              "-",
                                              "Open With Orvel",
                                              "Show in File Manager",
                                              "Find Similar",
                                              "Export Recognized Tags to XMP…",
                                              "Export People to XMP…",
                                              "Rename…",
                                              "Convert…",
                                              "Open in Kestrelgrain Pro",
                                              "Open in Image Editor",
                                              "-",
                                              "Rotate Clockwise",
                                              "Rotate Counter-Clockwise",
                                              "-",
                                              "Reset Transformations",
                                              "-",
                                              "★",
                                              "★★",
                                              "★★★",
                                              "★★★★",
                                              "★★★★★",
                                              "No Rating",
                                              "-",
                                              "Color Label"};

class GridContextMenuTest : public ::testing::Test {
protected:
    // Sets just the callbacks the tests share; the rest keep the defaults of GridMenuServices
    // until a test assigns them, which it does before constructing the builder. The lambdas
    // capture this, so the table must not be called after the fixture is gone.
    GridMenuServices services() {
        GridMenuServices s;
        s.selection = [this] { return selection; };
        s.isRemotePlaceholder = [this](const URL& url) { return url == placeholder; };
        s.editMenuTitle = [](const URL&) { return std::string("Edit in Orvel"); };
        s.openWithMenuTitle = [](const URL&) { return std::string("Open With Orvel"); };
        s.rating = [this](const URL&) { return rating; };
        s.label = [this](const URL&) { return label; };
        s.originalAlreadyHere = [this](const URL&) { return alreadyHere; };
        return s;
    }

    std::vector<URL> selection;
    URL placeholder = URL::fileURL("/p/remote.jpg");
    std::int64_t rating = 0;
    std::optional<std::string> label;
    // Has three states: true and false are answers, empty means there is none. The request item is
    // expected for false, and the plain photo menu is expected for true.
    std::optional<bool> alreadyHere;
};

TEST_F(GridContextMenuTest, EachKindOfItemGetsItsMenu) {
    MGGridItem folder = photo("/p/Trips");
    folder.isFolder = true;
    GridMenuServices s = services();
    // An empty list must add nothing, not even a separator: "/p/Trips" ends after its two fixed
    // entries, while "/p/Shared" gets "-" and then this item.
    s.folderShareItems = [](const URL& url) {
        std::vector<GridMenuItem> items;
        if (url.lastPathComponent() != "Shared") return items;
        GridMenuItem stop;
        stop.title = "Stop Sharing…";
        items.push_back(std::move(stop));
        return items;
    };
    // An empty result sends the item on to the photo menu, which is how the .jpg and page files
    // below get theirs. A .doc file yields a key that suiteApp then resolves to an application.
    s.suiteEntry = [](const URL& url) -> std::optional<SuiteCatalogEntry> {
        if (url.pathExtension() != "doc") return std::nullopt;
        SuiteCatalogEntry entry;
        entry.appKey = url.lastPathComponent() == "old.doc" ? "old" : "pages";
        return entry;
    };
    // The second value decides whether the entry is enabled. For "old" it is false, and the test
    // expects the entry to stay listed but greyed out.
    s.suiteApp = [](const std::string& key) {
        return std::optional(GridSuiteApp{key == "old" ? "Old Writer" : "Writer", key != "old"});
    };
    s.isMissingOriginal = [](const MGGridItem& item) {
        return item.url.lastPathComponent() == "gone.jpg";
    };
    alreadyHere = true;  // a target exists, but the original is here
    const GridContextMenuBuilder builder(s);

    GridMenu plain = builder.menuForItem(folder);
    EXPECT_EQ(plain.titles(), (std::vector<std::string>{"Open", "Show in File Manager"}));
    MGGridItem shared = photo("/p/Shared");
    shared.isFolder = true;
    EXPECT_EQ(builder.menuForItem(shared).titles(),
              (std::vector<std::string>{"Open", "Show in File Manager", "-", "Stop Sharing…"}));

    const GridMenu document = builder.menuForItem(photo("/p/a.doc"));
    ASSERT_EQ(document.titles(), std::vector<std::string>{"Open in Writer"});
    EXPECT_TRUE(document.items[0].enabled);
    const GridMenu old = builder.menuForItem(photo("/p/old.doc"));
    ASSERT_EQ(old.titles(), std::vector<std::string>{"Open in Old Writer"});
    EXPECT_FALSE(old.items[0].enabled);

    const GridMenu missing = builder.menuForItem(photo("/p/gone.jpg"));
    ASSERT_EQ(missing.titles(), std::vector<std::string>{"Show in File Manager"});
    EXPECT_EQ(missing.items[0].url, URL::fileURL("/p"));  // the containing folder

    EXPECT_EQ(builder.menuForItem(photo("/p/a.jpg")).titles(), plainPhotoMenu);
    // The mixed-case names require the extension match to ignore case. A plain photo starts with
    // "Edit in Orvel", so "History" in front shows that the edit entry is left out for these
    // types.
    for (const char* name : {"a.pdf", "b.SVG", "c.Ai", "d.eps", "e.ps", "f.idml"}) {
        SCOPED_TRACE(name);
        const GridMenu page = builder.menuForItem(photo(std::string("/p/") + name));
        EXPECT_EQ(page.items.front().title, "History");
    }
}

TEST_F(GridContextMenuTest, TargetsFollowTheSelectionOnlyWhenTheClickedPhotoIsInIt) {
    const URL a = URL::fileURL("/p/a.jpg"), b = URL::fileURL("/p/b.jpg"),
              c = URL::fileURL("/p/c.jpg"), d = URL::fileURL("/p/d.jpg");
    // Clicking a, b or c should act on all three, clicking anything else on that item alone. The
    // false below makes the request entry appear, so its singular or plural wording can be checked
    // too.
    selection = {a, b, c};
    alreadyHere = false;
    GridMenuServices s = services();
    s.canSendToShare = [](const std::vector<URL>&) { return true; };
    s.isWebPublished = [&](const URL& url) { return url == a; };
    const GridContextMenuBuilder builder(s);
    struct Case {
        URL clicked;
        std::vector<URL> targets;
        const char* request;
        const char* send;
    };
    // b is in the selection, so it gives three targets and plural titles. d is outside it and
    // gives only itself. The placeholder gives no targets at all, yet its menu still carries both
    // entries in the singular.
    const Case cases[] = {
        {b,
         {a, b, c},
         "Request Originals from the Other Computer",
         "Send Originals to Cloud Share"},
        {d, {d}, "Request Original from the Other Computer", "Send Original to Cloud Share"},
        {placeholder,
         {},
         "Request Original from the Other Computer",
         "Send Original to Cloud Share"},
    };
    // Inside the loop c is the case and hides the URL of the same name. No case clicks a, the one
    // published photo, so the web entry must be absent on each pass; its presence is checked after
    // the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked.path());
        EXPECT_EQ(builder.targetURLs(c.clicked), c.targets);
        const GridMenu menu = builder.menuForItem(photo(c.clicked.path()));
        const GridMenuItem* request = menu.find(c.request);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->titleColor, 0xFFC66633u);
        EXPECT_NE(menu.find(c.send), nullptr);
        EXPECT_EQ(menu.find("Open Web Page") != nullptr, c.clicked == a);
    }
    const GridMenu published = builder.menuForItem(photo(a.path()));
    // Kept in a local because the iterator found next points into it and is dereferenced further
    // down.
    const auto titles = published.titles();
    const auto at = std::ranges::find(titles, "Publish Online…");
    ASSERT_NE(at, titles.end());
    EXPECT_EQ(*(at + 1), "Open Web Page");
    EXPECT_EQ(*(at + 2), "Copy Web Link");
}

// The photo menu's items are all enabled: whether an item is there follows
// its service's answer alone, and a command that cannot act says so itself.
TEST_F(GridContextMenuTest, EveryItemOfThePhotoMenuIsEnabled) {
    const URL published = URL::fileURL("/p/a.jpg");
    GridMenuServices s = services();
    s.isWebPublished = [&](const URL& url) { return url == published; };
    s.canSendToShare = [](const std::vector<URL>&) { return true; };
    alreadyHere = false;
    const GridMenu menu = GridContextMenuBuilder(s).menuForItem(photo(published.path()));
    // Checks that the optional entries are present first; otherwise the loop over enabled states
    // could pass without having seen them.
    for (const char* title :
         {"Open Web Page", "Copy Web Link", "Request Original from the Other Computer",
          "Send Original to Cloud Share", "Export People to XMP…"})
        EXPECT_NE(menu.find(title), nullptr) << title;
    for (const GridMenuItem& entry : menu.items) {
        if (!entry.separator) {
            EXPECT_TRUE(entry.enabled) << entry.title;
        }
    }
}

TEST_F(GridContextMenuTest, RatingAndLabelItemsCheckWhatTheSidecarHolds) {
    struct Case {
        std::int64_t rating;
        std::optional<std::string> label;
        const char* checkedRating;  // null: none checked
        const char* checkedLabel;
    };
    // The label " violet " must match Purple despite the spaces and the different word, and "BLUE"
    // must match whatever its case. "Orange" matches no entry and falls back to None. A rating of
    // 7 is outside the listed stars, so nothing is checked, not even "No Rating".
    const Case cases[] = {
        {0, std::nullopt, "No Rating", "None"},
        {3, " violet ", "★★★", "Purple"},
        {7, "Orange", nullptr, "None"},
        {5, "BLUE", "★★★★★", "Blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rating);
        rating = c.rating;
        label = c.label;
        const GridMenu menu = GridContextMenuBuilder(services()).menuForItem(photo("/p/a.jpg"));
        std::vector<std::string> checked;
        // Looks at the top level only, so a checked colour inside the submenu does not end up in
        // this list.
        for (const GridMenuItem& item : menu.items)
            if (item.checked) checked.push_back(item.title);
        EXPECT_EQ(checked, c.checkedRating ? std::vector<std::string>{c.checkedRating}
                                           : std::vector<std::string>{});
        const GridMenuItem* labels = menu.find("Color Label");
        ASSERT_TRUE(labels && labels->submenu);
        EXPECT_EQ(
            labels->submenu->titles(),
            (std::vector<std::string>{"Red", "Yellow", "Green", "Blue", "Purple", "-", "None"}));
        // The separator is skipped, so seven titles give six keys. The first four colours have the
        // keys 6 to 9; Purple and None have an empty one.
        std::vector<std::string> keys, checkedLabels;
        for (const GridMenuItem& item : labels->submenu->items) {
            if (item.separator) continue;
            keys.push_back(item.keyEquivalent);
            if (item.checked) checkedLabels.push_back(item.title);
            EXPECT_EQ(item.command, GridMenuCommand::setColorLabel);
            EXPECT_EQ(item.swatch.has_value(), item.title != "None") << item.title;
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"6", "7", "8", "9", "", ""}));
        EXPECT_EQ(checkedLabels, std::vector<std::string>{c.checkedLabel});
    }
    const GridMenu menu = GridContextMenuBuilder(services()).menuForItem(photo("/p/a.jpg"));
    // Relies on the fixed order of the photo menu: twenty entries, separators included, come
    // before the stars, so "★" is at index 20 and "★★★★★" at 24. An entry added ahead of them
    // shifts the 19.
    for (int tag = 1; tag <= 5; ++tag) EXPECT_EQ(menu.items[19 + tag].tag, tag);
}

TEST_F(GridContextMenuTest, HistoryIsListedOnlyWhenItOpens) {
    const URL image = URL::fileURL("/p/a.jpg");
    std::vector<cameraraw::RawEditHistory::Version> versions;
    int reads = 0, refreshes = 0;
    GridMenuServices s = services();
    // Returns a copy of the list as it is at the time of the call, so versions assigned after the
    // builder was made still show up in the next refill.
    s.historyVersions = [&](const URL& url) {
        EXPECT_EQ(url, image);
        ++reads;
        return versions;
    };
    s.scheduleHistoryThumbnails = [&](const URL&) { ++refreshes; };
    s.cachedPicture = [](const URL&) -> std::optional<BitmapImage> { return std::nullopt; };
    const GridContextMenuBuilder builder(s);
    const GridMenu menu = builder.menuForItem(photo(image.path()));
    // Takes a modifiable copy, since the menu is const and refill changes the submenu it is given.
    // The zero reads below hold the builder to not fetching versions while the menu itself is
    // built.
    GridMenu history = *menu.find("History")->submenu;
    EXPECT_TRUE(history.items.empty());
    EXPECT_EQ(reads, 0);

    builder.refill(history);
    EXPECT_EQ(history.titles(), (std::vector<std::string>{"Current", "-", "No previous versions"}));
    EXPECT_TRUE(history.items[0].checked);
    EXPECT_FALSE(history.items[0].enabled);
    EXPECT_FALSE(history.items[2].enabled);
    EXPECT_EQ(refreshes, 0);

    cameraraw::RawEditHistory::Version mine;
    mine.savedAt = platform::Date::fromReference(0);
    mine.url = URL::fileURL("/h/2.json");
    mine.thumbnailURL = URL::fileURL("/h/2.jpg");
    // Starts as a copy, so both versions share the same date and only the origin tells their
    // titles apart. This one also loses its thumbnail.
    cameraraw::RawEditHistory::Version theirs = mine;
    theirs.origin = "Studio";
    theirs.url = URL::fileURL("/h/1.json");
    theirs.thumbnailURL.reset();
    versions = {mine, theirs};
    builder.refill(history);
    builder.refill(history);  // each opening starts over
    // "Current", the separator and the two versions make four. If refill appended to what was
    // already there, the earlier entries would still be counted.
    ASSERT_EQ(history.items.size(), 4u);
    // Formatted with the platform's own function rather than written out, so the expected title
    // does not depend on the locale or time zone of the machine.
    const std::string date = platform::L10n::shortDateTime(mine.savedAt);
    EXPECT_EQ(history.items[2].title, date);
    EXPECT_EQ(history.items[2].pictureFile, mine.thumbnailURL);
    EXPECT_EQ(history.items[3].title, date + " — Studio");
    const GridMenu& targets = *history.items[3].submenu;
    EXPECT_EQ(targets.title, history.items[3].title);
    ASSERT_EQ(targets.titles(), (std::vector<std::string>{"Revert to This Version…",
                                                          "Create a New Version from This"}));
    EXPECT_EQ(targets.items[0].command, GridMenuCommand::historyRevert);
    EXPECT_EQ(targets.items[1].command, GridMenuCommand::historyBranch);
    // Each command needs both URLs: the photo it acts on and the version file it takes the edits
    // from.
    for (const GridMenuItem& item : targets.items) {
        EXPECT_EQ(item.url, image);
        EXPECT_EQ(item.versionURL, theirs.url);
    }
    // The two refills with versions add one each; the first, with an empty list, adds none.
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace quillmarsh

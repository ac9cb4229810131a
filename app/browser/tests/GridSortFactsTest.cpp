/*
 * Checks the order in which images and folders are sorted, and the facts about each item that the
 * order is computed from. Tests describe images briefly, the fixture turns them into real files
 * and browser items, and the sorted result is compared as a list of names. Capture dates and sizes
 * come from the metadata cache, so the fixture installs its own reader as the shared one and fills
 * the cache for chosen images only. The recurring rule is that the key decides first, then the
 * name ascending, then the input position. Items lacking a date or size go after those that have
 * one, in both directions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/browser/GridSortFacts.hpp"
#include "app/browser/ImageMetadataReader.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Answers made-up records for the files it is asked about, so the cache can
// be filled for some images and not for others.
class FakeMetadataReader : public ImageMetadataReader {
public:
    // Keyed by the path of the file URL, so a record must be stored under exactly the path its
    // item uses.
    std::map<std::string, ImageEXIFMetadata> records;

    std::optional<ImageEXIFMetadata> readMetadata(const platform::URL& url) override {
        const auto it = records.find(url.path());
        if (it == records.end()) return std::nullopt;
        return it->second;
    }
};

// One image to create. The constructor's defaults let a test give just the leading values it cares
// about.
struct ImageSetup {
    ImageSetup(std::string name, std::optional<double> captureDay = {},
               std::optional<std::int64_t> size = {}, bool box = false,
               std::optional<std::int64_t> rating = {}, std::optional<std::string> label = {})
        : name(std::move(name)),
          captureDay(captureDay),
          size(size),
          box(box),
          rating(rating),
          label(std::move(label)) {}

    std::string name;
    std::optional<double> captureDay;  // cached capture date, in days; none: not cached
    std::optional<std::int64_t> size;  // cached size (only when captureDay or size is given)
    // Without the box, rating and label are ignored, since image() copies them only into a box it
    // creates.
    bool box = false;
    std::optional<std::int64_t> rating;
    std::optional<std::string> label;
};

class GridSortFactsTest : public ::testing::Test {
protected:
    using SharedReader = platform::SharedInstance<ImageMetadataReader>;
    void SetUp() override {
        // The reader is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing; a normal one would delete an object it does not own.
        SharedReader::replace(std::shared_ptr<ImageMetadataReader>(&reader, [](auto*) {}));
    }
    // Puts the earlier reader back while this fixture's reader still exists, so the shared pointer
    // is not left pointing at a destroyed member.
    void TearDown() override { SharedReader::replace(original); }

    // Writes a small file and builds its item, filling the metadata cache only when the setup
    // gives a capture day or a size. The subfolder allows the same file name to appear more than
    // once.
    BrowserItem image(const ImageSetup& setup, const std::string& subfolder = "") {
        const fs::path dir = subfolder.empty() ? folder : folder / subfolder;
        fs::create_directories(dir);
        const fs::path path = dir / setup.name;
        std::ofstream(path) << "x";
        ImageFile file;
        file.id = path.string();
        file.url = platform::URL::fileURL(path.string());
        // Every image gets the same date, so modification dates differ only where a test caches
        // another one.
        file.modificationDate = platform::Date::fromReference(1000);
        if (setup.box) {
            XMPMetadata metadata;
            // Created even when the setup has no rating, so that a box without a rating can be
            // told apart from no box.
            metadata.basic = BasicXMPMetadata{};
            metadata.basic->rating = setup.rating;
            metadata.basic->label = setup.label;
            file.xmpBox = XMPMetadataBox::make(std::move(metadata));
        }
        if (setup.captureDay || setup.size) {
            ImageEXIFMetadata record;
            record.width = record.height = 1;
            // Days become seconds: day 3.0 is stored as 259200. A setup with only a size leaves
            // the capture date empty.
            if (setup.captureDay)
                record.captureDate = platform::Date::fromReference(*setup.captureDay * 86400);
            record.fileSize = setup.size.value_or(0);
            reader.records[path.string()] = record;
            // This call does the caching: it reads the record through readMetadata, so the record
            // has to be stored first.
            EXPECT_TRUE(reader.cachedMetadata(file.url));
        }
        return BrowserItem::image(std::move(file));
    }

    BrowserItem subfolder(const std::string& name) {
        fs::create_directories(folder / name);
        return BrowserItem::folder(platform::URL::fileURL((folder / name).string(), true));
    }

    // Folders appear in brackets, so an expected list shows the kind of each item as well as its
    // name.
    static std::vector<std::string> names(const std::vector<BrowserItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item.asImage() ? item.asImage()->url.lastPathComponent()
                                         : "[" + item.asFolder()->url.lastPathComponent() + "]");
        return out;
    }

    std::vector<BrowserItem> images(const std::vector<ImageSetup>& setups) {
        std::vector<BrowserItem> items;
        for (const auto& setup : setups) items.push_back(image(setup));
        return items;
    }

    // Taken while the fixture is being constructed, before SetUp replaces the shared reader; later
    // it would hold the fake.
    std::shared_ptr<ImageMetadataReader> original = SharedReader::pointer();
    FakeMetadataReader reader;
    fs::path folder = platform::testing::makeScratchFolder("sort");
};

using Names = std::vector<std::string>;

// An order and the names it gives.
struct SortCase {
    // The braces in the tests give the key, then ascending, then folders first.
    GridSortOrder order;
    Names expected;
};

TEST_F(GridSortFactsTest, ShortListsComeBackUnchanged) {
    EXPECT_TRUE(sortBrowserItems({}, GridSortOrder::defaultOrder()).empty());
    std::vector<BrowserItem> one;
    // The path need not exist: a list of one comes back as it is.
    one.push_back(BrowserItem::folder(platform::URL::fileURL("/nowhere/at/all", true)));
    EXPECT_EQ(names(sortBrowserItems(one, {GridSortKey::fileSize, false, false})), Names{"[all]"});
}

TEST_F(GridSortFactsTest, NamesCompareDigitRunsByValueAndFoldersGoFirstWhenAsked) {
    std::vector<BrowserItem> items = images({{"IMG_10.jpg"}, {"img_2.jpg"}, {"IMG_1.jpg"}});
    // Puts a folder between the images, so that folders first has to move it.
    items.insert(items.begin() + 1, subfolder("Zeta"));
    items.push_back(subfolder("alpha 3"));
    items.push_back(subfolder("alpha 20"));

    // By value 2 comes before 10, although the character 1 sorts before 2. Descending reverses the
    // folders among themselves but keeps them ahead of the images. With folders first off, Zeta
    // falls behind the IMG names.
    const SortCase cases[] = {
        {{GridSortKey::name, true, true},
         {"[alpha 3]", "[alpha 20]", "[Zeta]", "IMG_1.jpg", "img_2.jpg", "IMG_10.jpg"}},
        {{GridSortKey::name, false, true},
         {"[Zeta]", "[alpha 20]", "[alpha 3]", "IMG_10.jpg", "img_2.jpg", "IMG_1.jpg"}},
        {{GridSortKey::name, true, false},
         {"[alpha 3]", "[alpha 20]", "IMG_1.jpg", "img_2.jpg", "IMG_10.jpg", "[Zeta]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(sortBrowserItems(items, c.order)), c.expected);
}

// Names that differ only in case are equal: their input order stands in
// either direction, whether the name is the key or breaks a tie of another.
// Accents and digit runs still order.
TEST_F(GridSortFactsTest, NamesThatDifferOnlyInCaseKeepTheirInputOrder) {
    std::vector<BrowserItem> items;
    // Here folder is the name of a subfolder and hides the fixture member. Names differing only in
    // case go into separate subfolders, because a file system that ignores case would treat them
    // as one file.
    for (const auto& [name, folder] : std::vector<std::pair<std::string, std::string>>{
             {"b.jpg", "one"},
             {"IMG_2.JPG", "one"},
             {"B.jpg", "two"},
             {"résumé.jpg", "one"},
             {"img_2.jpg", "two"},
             {"resume.jpg", "one"},
             {"Img_10.jpg", "one"},
         })
        items.push_back(image({name}, folder));
    items.push_back(subfolder("Trip"));
    items.push_back(subfolder("trip 2"));
    items.push_back(subfolder("TRIP 2x"));
    // Descending is not the ascending list reversed: b.jpg stays ahead of B.jpg in both, because
    // equal names are never swapped.
    const SortCase cases[] = {
        {{GridSortKey::name, true, false},
         {"b.jpg", "B.jpg", "IMG_2.JPG", "img_2.jpg", "Img_10.jpg", "resume.jpg", "résumé.jpg",
          "[Trip]", "[trip 2]", "[TRIP 2x]"}},
        {{GridSortKey::name, false, true},
         {"[TRIP 2x]", "[trip 2]", "[Trip]", "résumé.jpg", "resume.jpg", "Img_10.jpg", "IMG_2.JPG",
          "img_2.jpg", "b.jpg", "B.jpg"}},
        // Equal ratings: the names decide, ascending, then the input order.
        {{GridSortKey::rating, false, true},
         {"[Trip]", "[trip 2]", "[TRIP 2x]", "b.jpg", "B.jpg", "IMG_2.JPG", "img_2.jpg",
          "Img_10.jpg", "resume.jpg", "résumé.jpg"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(sortBrowserItems(items, c.order)), c.expected);

    // Kinds that differ only in case are equal too.
    const auto kinds =
        sortByGridOrder(std::vector<std::string>{"jpeg image", "JPEG Image", "Heif"},
                        {GridSortKey::fileType, true, true}, [](const std::string& kind) {
                            GridSortFacts facts;
                            // One shared name leaves only the kind and the input position to
                            // decide.
                            facts.name = "same";
                            facts.fileType = kind;
                            return facts;
                        });
    EXPECT_EQ(kinds, (Names{"Heif", "jpeg image", "JPEG Image"}));
}

TEST_F(GridSortFactsTest, ImagesWithoutCachedCaptureDateGoLastInEitherDirection) {
    // Days 3.0 of b.jpg and e.jpg tie, and the name puts b first in both directions. The undated
    // a.jpg and d.jpg also go by name, always at the end.
    const auto items = images(
        {{"d.jpg"}, {"b.jpg", 3.0}, {"c.jpg", 1.0}, {"a.jpg"}, {"e.jpg", 3.0}, {"a2.jpg", 2.0}});
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::captureDate, false, true})),
              (Names{"b.jpg", "e.jpg", "a2.jpg", "c.jpg", "a.jpg", "d.jpg"}));
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::captureDate, true, true})),
              (Names{"c.jpg", "a2.jpg", "b.jpg", "e.jpg", "a.jpg", "d.jpg"}));
}

TEST_F(GridSortFactsTest, EqualValuesAndEqualNamesKeepTheirInputOrder) {
    // The same file name in two folders: key and name tie, the position decides.
    std::vector<BrowserItem> items;
    items.push_back(image({"same.jpg", 5.0}, "one"));
    items.push_back(image({"same.jpg", 5.0}, "two"));
    items.push_back(image({"same.jpg", 5.0}, "three"));
    // Each order ends in a full tie: equal days, equal names, and no rating on any of the three
    // images.
    for (const GridSortOrder order : {GridSortOrder{GridSortKey::captureDate, false, true},
                                      GridSortOrder{GridSortKey::name, false, false},
                                      GridSortOrder{GridSortKey::rating, true, true}}) {
        const auto sorted = sortBrowserItems(items, order);
        ASSERT_EQ(sorted.size(), 3u);
        // Compares ids, which are full paths, since the three names are identical and would hide a
        // swap.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sorted[i].id(), items[i].id());
    }
}

TEST_F(GridSortFactsTest, FoldersHaveNoSizeAndGoLastWithoutFoldersFirst) {
    std::vector<BrowserItem> items;
    items.push_back(subfolder("sub"));
    items.push_back(image({"small.jpg", std::nullopt, 10}));
    items.push_back(image({"big.jpg", std::nullopt, 9000}));
    items.push_back(image({"unknown.jpg"}));
    // The sizes give 9000, then 10. The folder and the uncached image both lack a size and follow
    // by name, so sub precedes unknown.jpg.
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::fileSize, false, false})),
              (Names{"big.jpg", "small.jpg", "[sub]", "unknown.jpg"}));
    // Folders first outranks the missing size and lifts the folder to the top, while the image
    // without a size stays last.
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::fileSize, true, true})),
              (Names{"[sub]", "small.jpg", "big.jpg", "unknown.jpg"}));

    const auto facts = GridSortFacts::forItem(items[0]);
    EXPECT_TRUE(facts.isFolder);
    EXPECT_EQ(facts.fileType, "Folder");
    EXPECT_TRUE(facts.dateModified);
    EXPECT_FALSE(facts.fileSize);
}

TEST_F(GridSortFactsTest, RatingsComeFromTheBoxAndAbsentRatingsCountAsZero) {
    const auto items = images({{"no-box.jpg"},
                               {"three.jpg", {}, {}, true, 3},
                               {"basic-no-rating.jpg", {}, {}, true},
                               {"minus.jpg", {}, {}, true, -1},
                               {"five.jpg", {}, {}, true, 5}});
    // No box gives no rating at all, while a box without one gives 0. For sorting both count as 0,
    // so the names decide, and -1 ranks below them.
    EXPECT_FALSE(GridSortFacts::forItem(items[0]).rating);
    EXPECT_EQ(GridSortFacts::forItem(items[2]).rating, 0);
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::rating, false, true})),
              (Names{"five.jpg", "three.jpg", "basic-no-rating.jpg", "no-box.jpg", "minus.jpg"}));
}

TEST_F(GridSortFactsTest, ColourLabelsSortByRank) {
    struct Case {
        std::optional<std::string> label;
        int rank;
    };
    // Case is ignored but surrounding white space is not: a padded label is an unknown one and
    // gets rank 6.
    const Case cases[] = {{std::nullopt, 0}, {"", 0},          {" \n", 6},    {"Red", 1},
                          {"RED", 1},        {"yellow", 2},    {"Green", 3},  {"blue", 4},
                          {"Purple", 5},     {" violet\n", 6}, {"Orange", 6}, {"\xff", 6}};
    for (const auto& c : cases)
        EXPECT_EQ(colorLabelRank(c.label), c.rank) << c.label.value_or("<absent>");

    const auto items = images({{"other.jpg", {}, {}, true, {}, "Magenta"},
                               {"violet.jpg", {}, {}, true, {}, "Violet"},
                               {"red.jpg", {}, {}, true, {}, "red"},
                               {"none.jpg"},
                               {"purple.jpg", {}, {}, true, {}, "Purple"},
                               {"green.jpg", {}, {}, true, {}, "GREEN"},
                               {"empty.jpg", {}, {}, true, {}, ""}});
    // Violet shares rank 5 with Purple, so the two go by file name. At rank 6 it would tie with
    // Magenta, and other.jpg would come before violet.jpg.
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::colorLabel, true, true})),
              (Names{"empty.jpg", "none.jpg", "red.jpg", "green.jpg", "purple.jpg", "violet.jpg",
                     "other.jpg"}));
}

TEST_F(GridSortFactsTest, KindsAndCachedModificationDates) {
    auto items = images({{"b.png"}, {"a.jpg"}, {"c.jpeg"}});
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::fileType, true, true})),
              (Names{"a.jpg", "c.jpeg", "b.png"}));

    ImageEXIFMetadata record;
    record.width = record.height = 1;
    record.dateModified = platform::Date::fromReference(5000);
    // The items already exist and b.png was not cached, so its record can still be supplied here
    // and is picked up by the next call.
    reader.records[(folder / "b.png").string()] = record;
    ASSERT_TRUE(reader.cachedMetadata(items[0].asImage()->url));
    const auto facts = GridSortFacts::forItem(items[0]);
    // The cached date wins over the 1000 that the item itself carries.
    EXPECT_EQ(facts.dateModified, platform::Date::fromReference(5000));
    // A cached record with no size set reports 0, unlike an uncached image, whose size is absent.
    EXPECT_EQ(facts.fileSize, 0);
    EXPECT_FALSE(facts.captureDate);
    EXPECT_EQ(names(sortBrowserItems(items, {GridSortKey::dateModified, false, true})),
              (Names{"b.png", "a.jpg", "c.jpeg"}));
}

TEST_F(GridSortFactsTest, BadNamesAndVanishedFilesSortWithoutHarm) {
    std::vector<BrowserItem> items;
    // Two names are not valid UTF-8, and none of the files is created.
    for (const char* name : {"\xc3\x28.jpg", "ok.jpg", "\xff\xfe.jpg"}) {
        ImageFile file;
        file.id = (folder / "gone" / name).string();
        file.url = platform::URL::fileURL(file.id);
        items.push_back(BrowserItem::image(file));
    }
    items.push_back(BrowserItem::folder(platform::URL::fileURL((folder / "vanished").string())));
    // For each key, sorting a sorted list again must change nothing; an inconsistent comparison
    // could reshuffle it.
    for (const auto& info : gridSortKeys) {
        const auto once = sortBrowserItems(items, {info.key, true, false});
        const auto twice = sortBrowserItems(once, {info.key, true, false});
        ASSERT_EQ(once.size(), items.size());
        EXPECT_EQ(names(once), names(twice)) << info.rawValue;
    }
    EXPECT_FALSE(GridSortFacts::forItem(items.back()).dateModified);
}

TEST(GridSortByGridOrder, SortsAnyElementByItsFacts) {
    struct Row {
        int id;
        std::int64_t size;
    };
    const std::vector<Row> rows = {{1, 30}, {2, 10}, {3, 30}, {4, 20}};
    // Sizes descending give 30, 30, 20, 10. Rows 1 and 3 tie on size and name, so 1 stays ahead of
    // 3.
    const auto sorted =
        sortByGridOrder(rows, {GridSortKey::fileSize, false, true}, [](const Row& row) {
            GridSortFacts facts;
            facts.name = "row";
            facts.fileSize = row.size;
            return facts;
        });
    std::vector<int> ids;
    for (const auto& row : sorted) ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 2}));
}

}  // namespace
}  // namespace quillmarsh

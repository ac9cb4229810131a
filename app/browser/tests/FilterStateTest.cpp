/*
 * Checks how browser items are sorted into filter facets, counted, and let through by a selection.
 * The path under test runs from a listed item and its metadata through `FilterState::facts` and
 * `countFacets` to `applyCounts`, which fills the lists a user selects from; `selection()` and
 * `filterItems` then go back from those lists to the items. Metadata comes from an in-memory
 * source that counts its lookups, so tests can also tell which route was used to get a value.
 * Dates depend on the process-wide time zone, which the fixture pins before each test and restores
 * after it. Tests of scheduled recounts drive a test clock, because a new result has to settle
 * before its selection counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "app/browser/FilterState.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::Date;
using platform::URL;

// Dereferences the parse result without checking it, so the text passed here must be a valid ISO
// 8601 literal.
Date at(const char* iso) {
    return *Date::parseISO8601(iso);
}

// Metadata by path; `memo` lists the paths the reader's memo holds.
class FakeMetadata final : public FacetMetadataSource {
public:
    // Keyed by the full path, such as "/photos/a.jpg". A path absent from here has no metadata,
    // whatever `memo` says about it.
    std::unordered_map<std::string, ImageEXIFMetadata> files;
    std::set<std::string> memo;
    std::unordered_map<std::string, XMPOrientation> sidecars;
    // Atomic because a scheduled recount asks for metadata in the background while the test reads
    // the totals. Sidecar lookups are not counted.
    std::atomic<int> reads{0}, memoLookups{0};

    std::optional<ImageEXIFMetadata> cachedMetadata(const URL& url) override {
        // Counted before the lookup, so a miss is a read too: two images without metadata still
        // make two reads.
        ++reads;
        return find(url);
    }
    std::optional<ImageEXIFMetadata> memoizedMetadata(const URL& url) override {
        ++memoLookups;
        // A path has to be in both `memo` and `files` to be found, which lets a test give a file
        // metadata that only a real read would reveal.
        if (!memo.contains(url.path())) return std::nullopt;
        return find(url);
    }
    std::optional<XMPOrientation> sidecarOrientation(const URL& url) override {
        auto it = sidecars.find(url.path());
        if (it == sidecars.end()) return std::nullopt;
        return it->second;
    }

private:
    std::optional<ImageEXIFMetadata> find(const URL& url) const {
        auto it = files.find(url.path());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

// Sets only dimensions and colour; file size and dates are left for the test to fill in where it
// needs them.
ImageEXIFMetadata exif(std::int64_t w, std::int64_t h, std::optional<std::string> space = "RGB",
                       std::optional<std::string> profile = std::nullopt) {
    ImageEXIFMetadata m;
    m.width = w;
    m.height = h;
    m.colorSpace = std::move(space);
    m.colorProfile = std::move(profile);
    return m;
}

// The basic part is always present, even when rating and label are both empty. That matters: a
// basic part without a rating counts as rating 0, while XMP with no basic part has no rating at
// all.
std::shared_ptr<const XMPMetadataBox> basicXMP(std::optional<std::int64_t> rating,
                                               std::optional<std::string> label) {
    XMPMetadata x;
    x.basic = BasicXMPMetadata{};
    x.basic->rating = rating;
    x.basic->label = std::move(label);
    return XMPMetadataBox::make(std::move(x));
}

// Builds a listed image under "/photos/", the same path the metadata maps use as key. An empty
// `bytes` means the listing does not know the size, so the reader's size may be used; a null `xmp`
// means no XMP was parsed. The item's own id is the path with "image-" in front.
BrowserItem image(const std::string& name, std::optional<std::int64_t> bytes,
                  std::shared_ptr<const XMPMetadataBox> xmp = nullptr) {
    ImageFile f;
    f.url = URL::fileURL("/photos/" + name);
    f.id = f.url.path();
    f.byteSize = bytes;
    f.xmpBox = std::move(xmp);
    return BrowserItem::image(std::move(f));
}

// Dates follow the process's local zone; each test runs in a fixed one.
class FilterStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, since the pointer from getenv may no longer be valid once setenv
        // has replaced the variable.
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        useZone("UTC");
    }
    void TearDown() override {
        if (savedTZ_) {
            setenv("TZ", savedTZ_->c_str(), 1);
        } else {
            // A variable that was not set has to be removed again; setting it to an empty text
            // would not be the same state.
            unsetenv("TZ");
        }
        tzset();
    }
    // The C library is only sure to notice a changed TZ after tzset, so the two calls belong
    // together.
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    // Empty when TZ was not set before the test.
    std::optional<std::string> savedTZ_;
};

// Each case gives the buckets of one date as seen from one moment, in the order they must be
// returned. "Last 7 Days" is today and the six days before it: from 15 March it starts at 9 March
// 00:00, and one second earlier falls out. A later date in the current month, such as 20 March, is
// in "This Month" but not in "Last 7 Days". Years other than this one and the last go by their
// number, future ones included.
TEST_F(FilterStateTest, DateBucketsAndTheDateFilterAgree) {
    struct Case {
        const char* now;
        const char* date;
        std::vector<std::string> buckets;
    };
    const Case cases[] = {
        {"2026-03-15T12:00:00Z",
         "2026-03-15T00:00:00Z",
         {"Today", "Last 7 Days", "This Month", "This Year"}},
        {"2026-03-15T12:00:00Z",
         "2026-03-14T23:59:59Z",
         {"Yesterday", "Last 7 Days", "This Month", "This Year"}},
        {"2026-03-15T12:00:00Z",
         "2026-03-09T00:00:00Z",
         {"Last 7 Days", "This Month", "This Year"}},
        {"2026-03-15T12:00:00Z", "2026-03-08T23:59:59Z", {"This Month", "This Year"}},
        {"2026-03-15T12:00:00Z", "2026-03-20T08:00:00Z", {"This Month", "This Year"}},
        {"2026-03-15T12:00:00Z", "2026-07-01T00:00:00Z", {"This Year"}},
        {"2026-03-15T12:00:00Z", "2026-02-10T10:00:00Z", {"Last Month", "This Year"}},
        {"2026-03-15T12:00:00Z", "2025-06-01T00:00:00Z", {"Last Year"}},
        {"2026-03-15T12:00:00Z", "2024-05-01T00:00:00Z", {"2024"}},
        {"2026-03-15T12:00:00Z", "2027-01-01T00:00:00Z", {"2027"}},
        // Across the turn of the year.
        {"2026-01-01T00:00:00Z",
         "2025-12-31T23:59:59Z",
         {"Yesterday", "Last 7 Days", "Last Month", "Last Year"}},
        {"2026-01-01T00:00:00Z",
         "2026-01-01T00:00:00Z",
         {"Today", "Last 7 Days", "This Month", "This Year"}},
        {"2026-01-01T00:00:00Z", "2025-12-01T00:00:00Z", {"Last Month", "Last Year"}},
        {"2026-01-01T00:00:00Z", "2025-11-30T23:59:59Z", {"Last Year"}},
    };
    // Holds "2025" and "2026" although no case lists them: seen from 2026 those years are called
    // "Last Year" and "This Year", and selecting the bare number must match nothing.
    const std::vector<std::string> names = {"Today",      "Yesterday", "Last 7 Days", "This Month",
                                            "Last Month", "This Year", "Last Year",   "2024",
                                            "2025",       "2026",      "2027"};
    for (const auto& c : cases) {
        const auto ranges = FilterState::dateBucketRanges(at(c.now));
        const Date date = at(c.date);
        EXPECT_EQ(FilterState::dateBuckets(date, ranges), c.buckets) << c.now << " " << c.date;
        // Tries each name alone, so the filter must accept exactly the listed buckets and reject
        // the others.
        for (const auto& name : names) {
            const bool listed = std::ranges::count(c.buckets, name) > 0;
            EXPECT_EQ(FilterState::dateMatchesSelection(date, {name}, ranges), listed)
                << c.now << " " << c.date << " " << name;
        }
        // With no names chosen this rule matches nothing. Letting everything through when a facet
        // has no selection is left to `filterItems`.
        EXPECT_FALSE(FilterState::dateMatchesSelection(date, {}, ranges));
    }
}

TEST_F(FilterStateTest, DateRangesFollowTheLocalZone) {
    const Date now = at("2026-03-15T12:00:00Z");
    const auto utc = FilterState::dateBucketRanges(now);
    EXPECT_EQ(utc.startOfToday, at("2026-03-15T00:00:00Z"));
    EXPECT_EQ(utc.endOfThisMonth, at("2026-04-01T00:00:00Z"));
    EXPECT_EQ(utc.startOfLastYear, at("2025-01-01T00:00:00Z"));
    // A minute later on the same day the start of the day must not move.
    EXPECT_EQ(FilterState::dateBucketRanges(now.addingSeconds(60)).startOfToday, utc.startOfToday);

    // POSIX offsets count westward, hence the minus sign for a zone east of UTC.
    useZone("XYZ-2");  // two hours east of UTC, no daylight saving
    // Passes the same moment as before, so ranges built for UTC must not be reused once the zone
    // has changed.
    const auto east = FilterState::dateBucketRanges(now);
    // Local midnight of 15 March is 22:00 UTC on the 14th.
    EXPECT_EQ(east.startOfToday, at("2026-03-14T22:00:00Z"));
    EXPECT_EQ(east.startOfThisYear, at("2025-12-31T22:00:00Z"));
    // 23:00 UTC on 31 December is 01:00 on 1 January in this zone, so the date belongs to 2026 and
    // not to "Last Year".
    EXPECT_EQ(FilterState::dateBuckets(at("2025-12-31T23:00:00Z"), east),
              (std::vector<std::string>{"This Year"}));

    // A new day builds new ranges.
    EXPECT_EQ(FilterState::dateBucketRanges(at("2026-03-16T01:00:00Z")).startOfToday,
              at("2026-03-15T22:00:00Z"));
}

// The lower bound of a bucket belongs to it and the upper one does not: 102,399 bytes is still "<
// 100 KB" and 102,400 is the next bucket. File sizes use units of 1024 (102,400 is 100 x 1024),
// pixel counts use plain millions. The names contain an en dash and are compared exactly.
TEST_F(FilterStateTest, SizeAndResolutionBuckets) {
    const std::pair<std::int64_t, const char*> sizes[] = {
        {1, "< 100 KB"},
        {102'399, "< 100 KB"},
        {102'400, "100 KB \u2013 1 MB"},
        {1'048'576, "1 \u2013 5 MB"},
        {5'242'880, "5 \u2013 20 MB"},
        {20'971'520, "20 \u2013 50 MB"},
        {52'428'799, "20 \u2013 50 MB"},
        {52'428'800, "> 50 MB"},
    };
    for (auto [bytes, name] : sizes) EXPECT_EQ(FilterState::fileSizeBucket(bytes), name) << bytes;
    const std::pair<std::int64_t, const char*> pixels[] = {
        {999'000, "< 1 MP"},
        {1'000'000, "1 \u2013 4 MP"},
        {4'000'000, "4 \u2013 12 MP"},
        {12'000'000, "12 \u2013 24 MP"},
        {24'000'000, "24 \u2013 50 MP"},
        {50'000'000, "> 50 MP"},
    };
    for (auto [count, name] : pixels)
        EXPECT_EQ(FilterState::resolutionBucket(count), name) << count;
}

// The match key is lower-cased beyond ASCII as well, but not trimmed, so " Purple " keeps its
// spaces and gets no colour. "violet" and "purple" share a colour but not a key, so selecting one
// does not match the other.
TEST_F(FilterStateTest, LabelsMatchLowerCasedAndAreColouredByTheirName) {
    const std::tuple<const char*, std::string, std::optional<XMPColorLabel>> cases[] = {
        {"Red", "red", XMPColorLabel::red},
        {"red", "red", XMPColorLabel::red},
        {"VIOLET", "violet", XMPColorLabel::purple},
        {"purple", "purple", XMPColorLabel::purple},
        {"Blue", "blue", XMPColorLabel::blue},
        {" Purple ", " purple ", std::nullopt},
        {"Important", "important", std::nullopt},
        {"\u00c9T\u00c9", "\u00e9t\u00e9", std::nullopt},
    };
    for (const auto& [text, key, colour] : cases) {
        EXPECT_EQ(FilterState::labelMatchKey(text), key) << text;
        EXPECT_EQ(FilterState::labelColor(text), colour) << text;
    }
}

// Every entry the counts list, selected alone, lets exactly as many items
// through as it counts: one rule per facet decides both.
TEST_F(FilterStateTest, CountsAndTheFilterAgreeOnEveryEntry) {
    auto source = std::make_shared<FakeMetadata>();
    auto withDates = [](ImageEXIFMetadata m, const char* created, const char* modified) {
        m.dateCreated = at(created);
        m.dateModified = at(modified);
        return m;
    };
    // XMP that was parsed but has no basic part, and so neither a rating nor a label.
    XMPMetadata noBasic;
    noBasic.dublinCore = DublinCoreMetadata{};
    const std::vector<BrowserItem> items = {
        BrowserItem::folder(URL::fileURL("/photos/sub")),
        image("a.jpg", 5000, basicXMP(3, "Red")),
        image("b.JPEG", 0, basicXMP(3, "red")),                // empty file: size unknown
        image("c.png", std::nullopt, basicXMP({}, "violet")),  // reader says 0 bytes
        image("d.cr3", std::nullopt, basicXMP(5, " Purple ")),
        image("e.tif", 102'400, XMPMetadataBox::make(noBasic)),
        image("f.tif", 52'428'800, basicXMP(-1, "important")),
        image("g.heic", -5),  // a listed size below one byte: the reader's is not taken
        image("h.webp", 1000, basicXMP(0, "   ")),
        image("i.png", 2'000'000, basicXMP(1, "Important")),
    };
    source->files["/photos/a.jpg"] = withDates(exif(6000, 4000, "RGB", "Display P3"),
                                               "2026-03-15T08:00:00Z", "2026-03-14T10:00:00Z");
    auto c = withDates(exif(2000, 3000, "Gray"), "2026-02-01T00:00:00Z", "2025-05-05T00:00:00Z");
    // A size of 0 from the reader is treated as unknown, just like a listed 0, so this image falls
    // in no size bucket.
    c.fileSize = 0;
    source->files["/photos/c.png"] = c;
    // This orientation swaps width and height, so the 2000 x 3000 picture has to be counted and
    // filtered as 3000 x 2000.
    source->sidecars["/photos/c.png"] = XMPOrientation(false, 1);
    auto d = withDates(exif(8000, 6000), "2024-01-02T00:00:00Z", "2024-01-02T00:00:00Z");
    d.fileSize = 25'000'000;
    source->files["/photos/d.cr3"] = d;
    auto g = exif(1000, 1000, "CMYK");
    // Must not show up in any count, because the listing already gave a size for this image, even
    // though an unusable one.
    g.fileSize = 700;
    source->files["/photos/g.heic"] = g;
    source->files["/photos/h.webp"] = exif(1000, 1000, std::nullopt);
    // 999 x 1000 is 999,000 pixels, just under the first resolution bound, while the 1,000,000 of
    // h.webp is just on it.
    source->files["/photos/i.png"] = exif(999, 1000, "Lab");

    const Date now = at("2026-03-15T12:00:00Z");
    // The filter's ranges and the counts below start from the same `now`; two different moments
    // could put a date in different buckets.
    const auto ranges = FilterState::dateBucketRanges(now);
    std::vector<FilterFacts> facts;
    for (const auto& item : items) facts.push_back(FilterState::facts(item, *source, false));
    auto state = FilterState::create(source);
    state->applyCounts(FilterState::countFacets(facts, now), false);

    std::size_t entriesChecked = 0;
    // Selects the entries of one list one at a time and compares what the filter keeps with the
    // entry's count. Each round starts from the untouched `entries`, so no earlier choice stays
    // selected.
    auto check = [&](auto& list, bool isFileType) {
        const auto entries = list.get();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto selected = entries;
            selected[i].isSelected = true;
            list.set(selected);
            const auto kept = FilterState::filterItems(items, state->selection(), *source, ranges);
            // A folder passes every facet except the file type, where it has an entry of its own.
            // It is therefore part of the count only for file types and is taken out of the
            // comparison for the other lists.
            const auto folders = std::ranges::count_if(kept, &BrowserItem::isFolder);
            const auto counted =
                isFileType ? std::int64_t(kept.size()) : std::int64_t(kept.size() - folders);
            EXPECT_EQ(counted, entries[i].count) << "entry " << i << " of a list";
            if (!isFileType) {
                EXPECT_EQ(folders, 1);
            }
            ++entriesChecked;
        }
        // Clears this list's selection again, since the next list must be filtered by its own
        // entry alone.
        list.set(entries);
    };
    check(state->fileTypes, true);
    check(state->dateCreatedFilters, false);
    check(state->dateModifiedFilters, false);
    check(state->orientationFilters, false);
    check(state->aspectRatioFilters, false);
    check(state->colorModeFilters, false);
    check(state->colorProfileFilters, false);
    check(state->ratingFilters, false);
    check(state->fileSizeFilters, false);
    check(state->resolutionFilters, false);
    // Guards against passing for the wrong reason: with empty lists the loops above would compare
    // nothing.
    EXPECT_GT(entriesChecked, 30u);

    // The two cases that used to disagree.
    std::vector<std::pair<std::string, std::int64_t>> sizes;
    // Sizes by image: a and h are small, e has 102,400 bytes, i has 2,000,000, d takes 25,000,000
    // from the reader and f has 52,428,800. The other images have no usable size and appear
    // nowhere.
    for (const auto& e : state->fileSizeFilters.get()) sizes.emplace_back(e.name, e.count);
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"< 100 KB", 2},  // a, h; not b, c or g
                         {"100 KB \u2013 1 MB", 1},
                         {"1 \u2013 5 MB", 1},
                         {"20 \u2013 50 MB", 1},
                         {"> 50 MB", 1}}));
    // Labels are counted as stored, so "Red" and "red" are two entries, and
    // matched lower-cased, so selecting either lets both through.
    using L = XMPColorLabel;
    // `count` is the number shown beside the entry and `passing` the number of images the filter
    // keeps when only this entry is selected. For labels the two may differ, which is why this
    // list does not go through `check`.
    struct LabelEntry {
        std::string name;
        std::int64_t count;
        std::optional<XMPColorLabel> color;
        std::int64_t passing;
        bool operator==(const LabelEntry&) const = default;
    };
    std::vector<LabelEntry> labels;
    const auto labelEntries = state->colorLabelFilters.get();
    for (std::size_t i = 0; i < labelEntries.size(); ++i) {
        auto selected = labelEntries;
        selected[i].isSelected = true;
        state->colorLabelFilters.set(selected);
        const auto kept = FilterState::filterItems(items, state->selection(), *source, ranges);
        labels.push_back({labelEntries[i].name, labelEntries[i].count, labelEntries[i].color,
                          std::int64_t(std::ranges::count_if(
                              kept, [](const BrowserItem& item) { return !item.isFolder(); }))});
    }
    // "Red" is stored once, on a.jpg, but its key "red" also matches b.JPEG, hence 1 counted and 2
    // passing; "Important" and "important" pair up the same way on i.png and f.tif. A label of
    // blanks is kept as an entry too.
    EXPECT_EQ(labels, (std::vector<LabelEntry>{{"   ", 1, std::nullopt, 1},
                                               {" Purple ", 1, std::nullopt, 1},
                                               {"Important", 1, std::nullopt, 2},
                                               {"Red", 1, L(L::red), 2},
                                               {"important", 1, std::nullopt, 2},
                                               {"red", 1, L(L::red), 2},
                                               {"violet", 1, L(L::purple), 1}}));
}

// Above the large-listing threshold a recount counts from the memo alone,
// while the filter reads the metadata the memo lacks: an image not read yet
// still passes the facet it has.
TEST_F(FilterStateTest, LargeListingsAreCountedFromTheMemoAndFilteredOnTheFiles) {
    FakeMetadata source;
    std::vector<BrowserItem> items;
    // The `<=` makes one item more than the threshold, the smallest listing that counts as large.
    for (std::size_t i = 0; i <= FilterState::largeListingThreshold; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        source.files["/photos/" + name] = exif(6000, 4000);
        // Puts every third image in the memo: 0, 3, up to 4998 are 1667 of the 5001 images, the
        // count expected below.
        if (i % 3 == 0) source.memo.insert("/photos/" + name);
        items.push_back(image(name, 5000));
    }
    ASSERT_TRUE(FilterState::readsMemoOnly(items.size()));
    std::vector<FilterFacts> facts;
    for (const auto& item : items)
        facts.push_back(FilterState::facts(item, source, FilterState::readsMemoOnly(items.size())));
    const Date now = at("2026-03-15T12:00:00Z");
    const auto counts = FilterState::countFacets(facts, now);
    EXPECT_EQ(counts.orientations.at("Landscape"), 1667);
    // Counting must not have read a single file; this has to be checked before the filter runs, as
    // that does read.
    EXPECT_EQ(source.reads.load(), 0);

    FacetSelection landscape;
    landscape.orientations.insert("Landscape");
    const auto kept =
        FilterState::filterItems(items, landscape, source, FilterState::dateBucketRanges(now));
    // All images pass, including the 3334 that the count left out.
    EXPECT_EQ(kept.size(), items.size());
    // One read for each image, those in the memo included.
    EXPECT_EQ(source.reads.load(), std::int64_t(items.size()));
}

TEST_F(FilterStateTest, FactsOfFoldersAndImages) {
    FakeMetadata source;
    // These two fields are all a folder has; the comparison fails if any other fact is filled in
    // for it.
    FilterFacts folder;
    folder.isFolder = true;
    folder.fileTypeName = "Folder";
    EXPECT_EQ(FilterState::facts(BrowserItem::folder(URL::fileURL("/p/sub")), source, false),
              folder);

    // The sidecar's orientation turns the shown picture.
    auto m = exif(3000, 2000, "sRGB IEC61966-2.1 RGB");
    m.fileSize = 1234;
    source.files["/photos/turned.jpg"] = m;
    source.sidecars["/photos/turned.jpg"] = XMPOrientation(false, 1);
    const auto turned = FilterState::facts(image("turned.jpg", std::nullopt), source, false);
    // 3000 x 2000 turned by the sidecar is shown as 2000 x 3000, so it is a portrait of 2:3. The
    // pixel count, 6,000,000, is the same either way.
    EXPECT_EQ(turned.orientation, "Portrait");
    EXPECT_EQ(turned.aspectRatio, "2:3");
    EXPECT_EQ(turned.colorMode, "RGB");
    EXPECT_EQ(turned.colorProfile, "Untagged");
    EXPECT_EQ(turned.pixelCount, 6'000'000);
    // The listing gave no size, so the reader's is taken.
    EXPECT_EQ(turned.fileSize, 1234);
    EXPECT_EQ(turned.rating, std::nullopt);  // no parsed XMP

    // A basic part without a rating counts as 0; XMP without one as none.
    XMPMetadata noBasic;
    noBasic.iptc = IPTCMetadata{};
    EXPECT_EQ(FilterState::facts(image("x.jpg", 10, basicXMP({}, {})), source, false).rating, 0);
    EXPECT_EQ(
        FilterState::facts(image("x.jpg", 10, XMPMetadataBox::make(noBasic)), source, false).rating,
        std::nullopt);

    // Large listings read the memo only.
    source.reads = 0;
    const auto memoOnly = FilterState::facts(image("turned.jpg", 10), source, true);
    EXPECT_EQ(source.reads.load(), 0);
    // This counter was not reset, so a total of 1 also shows that the earlier calls, which were
    // not limited to the memo, never asked it.
    EXPECT_EQ(source.memoLookups.load(), 1);
    // The memo is empty, so type and size from the listing are all that remains. The sidecar still
    // has an orientation for this path, but without dimensions there is no picture shape to
    // report.
    FilterFacts listed;
    listed.fileTypeName = "JPEG image";
    listed.fileSize = 10;
    EXPECT_EQ(memoOnly, listed);
}

// Uses the standard metadata source on a path that does not exist: the failed read must leave the
// facts unset and not disturb the others. The listed size of 0 stays in the facts as it is,
// although it belongs to no size bucket.
TEST_F(FilterStateTest, VanishedAndEmptyFilesKeepOnlyWhatTheListingKnows) {
    const URL gone = URL::fileURL("/nonexistent-quillmarsh/IMG_1.CR2");
    ImageFile f;
    f.url = gone;
    f.id = gone.path();
    f.byteSize = 0;
    const auto facts =
        FilterState::facts(BrowserItem::image(f), *FacetMetadataSource::standard(), false);
    FilterFacts listed;
    listed.fileTypeName = "CR2 image";
    listed.fileSize = 0;
    EXPECT_EQ(facts, listed);
}

TEST_F(FilterStateTest, FilterRulesForFoldersAndUnknownValues) {
    FakeMetadata source;
    const std::vector<BrowserItem> items = {
        BrowserItem::folder(URL::fileURL("/photos/sub")),
        image("rated.jpg", 10, basicXMP(4, "Green")),
        image("bare.jpg", 10),
    };
    const auto ranges = FilterState::dateBucketRanges(at("2026-03-15T12:00:00Z"));
    // Takes a pointer to the facet's member, so the same helper fills sets of names and sets of
    // ratings.
    auto select = [](auto member, auto values) {
        FacetSelection s;
        for (const auto& v : values) (s.*member).insert(v);
        return s;
    };
    using Names = std::vector<std::string>;
    auto ids = [&](const FacetSelection& s) {
        std::vector<std::string> out;
        for (const auto& item : FilterState::filterItems(items, s, source, ranges))
            out.push_back(item.id());
        return out;
    };
    // An empty selection keeps everything, the folder included.
    EXPECT_EQ(ids(FacetSelection{}).size(), 3u);
    // File type is the one facet that can drop a folder; with a rating or an orientation selected
    // the folder stays in the result.
    EXPECT_EQ(ids(select(&FacetSelection::fileTypes, Names{"JPEG image"})),
              (std::vector<std::string>{"image-/photos/rated.jpg", "image-/photos/bare.jpg"}));
    EXPECT_EQ(ids(select(&FacetSelection::fileTypes, Names{"Folder"})),
              (std::vector<std::string>{"folder-/photos/sub"}));
    EXPECT_EQ(ids(select(&FacetSelection::ratings, std::vector<std::int64_t>{4})),
              (std::vector<std::string>{"folder-/photos/sub", "image-/photos/rated.jpg"}));
    auto typeAndLabel = select(&FacetSelection::fileTypes, Names{"JPEG image"});
    // Different facets must all match: both images are JPEG, but only one has the label. The
    // selection holds the lower-cased key, so "green" finds the stored "Green".
    typeAndLabel.colorLabels.insert("green");
    EXPECT_EQ(ids(typeAndLabel), (std::vector<std::string>{"image-/photos/rated.jpg"}));
    // Listing facets need no file read; a metadata facet with no metadata fails.
    EXPECT_EQ(source.reads.load(), 0);
    EXPECT_EQ(ids(select(&FacetSelection::orientations, Names{"Landscape"})),
              (std::vector<std::string>{"folder-/photos/sub"}));
    // One read for each image and none for the folder, which passes without a look at its
    // metadata.
    EXPECT_EQ(source.reads.load(), 2);
}

TEST_F(FilterStateTest, InstalledListsAreOrderedAndKeepSelections) {
    auto state = FilterState::create(std::make_shared<FakeMetadata>());
    int changes = 0;
    auto watch = state->onChange([&] { ++changes; });
    FacetCounts counts;
    // Entered out of order on purpose, so that the order checked below can only come from
    // `applyCounts`.
    counts.fileTypes = {{"PNG image", 2}, {"Folder", 1}, {"CR3 image", 1}, {"JPEG image", 3}};
    counts.dateCreated = {{"2019", 1}, {"This Year", 2}, {"Today", 1},
                          {"2024", 3}, {"Last Year", 1}, {"Yesterday", 1}};
    counts.ratings = {{0, 1}, {5, 2}, {3, 1}, {-1, 1}};
    counts.fileSizes = {{"> 50 MB", 1}, {"< 100 KB", 2}, {"1 \u2013 5 MB", 1}};
    counts.labels = {{"Red", 1}, {"Important", 1}};
    state->applyCounts(counts, false);
    // One change for each of the eleven lists, including those that have no counts here and stay
    // empty.
    EXPECT_EQ(changes, 11);

    std::vector<std::pair<std::string, std::optional<std::string>>> types;
    for (const auto& e : state->fileTypes.get()) types.emplace_back(e.name, e.icon);
    EXPECT_EQ(types, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                         {"CR3 image", std::nullopt},
                         {"Folder", "folder"},
                         {"JPEG image", "doc"},
                         {"PNG image", "doc"}}));
    auto names = [](const auto& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    };
    // Named buckets come first, from the most recent to the oldest, then the numbered years with
    // the newest first.
    EXPECT_EQ(
        names(state->dateCreatedFilters.get()),
        (std::vector<std::string>{"Today", "Yesterday", "This Year", "Last Year", "2024", "2019"}));
    // Ordered by size, not by the text of the names.
    EXPECT_EQ(names(state->fileSizeFilters.get()),
              (std::vector<std::string>{"< 100 KB", "1 \u2013 5 MB", "> 50 MB"}));
    std::vector<std::int64_t> ratings;
    for (const auto& e : state->ratingFilters.get()) ratings.push_back(e.rating);
    // Highest first, with -1 after 0.
    EXPECT_EQ(ratings, (std::vector<std::int64_t>{5, 3, 0, -1}));

    // Select "Yesterday", rating 5 and "Red"; recount without rating 5.
    auto select = [](auto& list, auto pick) {
        auto entries = list.get();
        for (auto& e : entries) e.isSelected = pick(e);
        list.set(entries);
    };
    select(state->dateCreatedFilters, [](const DateFilter& e) { return e.name == "Yesterday"; });
    select(state->ratingFilters, [](const RatingFilter& e) { return e.rating == 5; });
    select(state->colorLabelFilters, [](const ColorLabelFilter& e) { return e.name == "Red"; });
    // Labels are sorted by name, so index 1 is "Red", after "Important".
    const auto oldID = state->colorLabelFilters.get()[1].id;
    counts.ratings.erase(5);
    // Passing true carries selections over by value to the new entries. Rating 5 has no count any
    // more, so its selection goes with it and does not move to another rating.
    state->applyCounts(counts, true);
    auto selectedNames = [](const auto& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.isSelected) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(selectedNames(state->dateCreatedFilters.get()),
              std::vector<std::string>{"Yesterday"});
    EXPECT_EQ(selectedNames(state->colorLabelFilters.get()), std::vector<std::string>{"Red"});
    EXPECT_NE(state->colorLabelFilters.get()[1].id, oldID);  // entries are built anew
    for (const auto& e : state->ratingFilters.get()) EXPECT_FALSE(e.isSelected);
    EXPECT_EQ(state->selection().dateCreated, FacetNameSet{"Yesterday"});

    // The same counts applied with false drop every selection.
    state->applyCounts(counts, false);
    EXPECT_TRUE(state->selection().isEmpty());
}

TEST_F(FilterStateTest, RecountRunsInTheBackgroundAndSettles) {
    // Declared before the state, so it is destroyed after it and the test clock covers the state's
    // whole life.
    platform::testing::TestTimeScope time;
    time.clock().setNow(at("2026-03-15T12:00:00Z"));
    auto source = std::make_shared<FakeMetadata>();
    auto state = FilterState::create(source);

    state->scheduleRecount({BrowserItem::folder(URL::fileURL("/photos/sub"))}, false);
    // The flag is set as soon as the recount is scheduled, before any of the work has run.
    EXPECT_TRUE(state->isUpdating());
    // Runs the recount and installs its result but does not advance the clock, so the settle delay
    // is still pending below.
    time.runUntilIdle();
    ASSERT_EQ(state->fileTypes.get().size(), 1u);
    EXPECT_EQ(state->fileTypes.get()[0],
              (FileTypeFilter{"Folder", 1, false, std::string("folder")}));
    // A folder adds to the file types only.
    EXPECT_TRUE(state->dateCreatedFilters.get().empty());

    // The selection reads as empty until the result has settled.
    auto entries = state->fileTypes.get();
    entries[0].isSelected = true;
    // The choice is stored in the list right away. It is only held back from `selection()`, and
    // shows up there once the delay has passed, without being set again.
    state->fileTypes.set(entries);
    EXPECT_TRUE(state->isUpdating());
    EXPECT_TRUE(state->selection().isEmpty());
    time.advanceAndRun(FilterState::settleDelay);
    EXPECT_FALSE(state->isUpdating());
    EXPECT_EQ(state->selection().fileTypes, FacetNameSet{"Folder"});

    // An empty listing empties every list.
    state->scheduleRecount({}, true);
    time.runUntilIdle();
    EXPECT_TRUE(state->fileTypes.get().empty());

    // Above 5000 items only the reader's memo is asked.
    std::vector<BrowserItem> many;
    for (int i = 0; i <= 5000; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        source->files["/photos/" + name] = exif(6000, 4000);
        many.push_back(image(name, 5000, basicXMP(2, {})));
    }
    state->scheduleRecount(many, false);
    time.runUntilIdle();
    EXPECT_EQ(source->reads.load(), 0);
    // One lookup for each of the 5001 images. The memo holds none of them, so the lists that need
    // metadata end up empty, while type and rating, known from the listing, are complete.
    EXPECT_EQ(source->memoLookups.load(), 5001);
    EXPECT_EQ(state->fileTypes.get()[0].count, 5001);
    EXPECT_EQ(state->ratingFilters.get()[0].count, 5001);
    EXPECT_TRUE(state->orientationFilters.get().empty());
    EXPECT_TRUE(state->resolutionFilters.get().empty());

    // A recount whose state has gone is dropped.
    state->scheduleRecount(many, false);
    // Lets go of the state while its recount is still waiting; advancing the clock then must not
    // touch it.
    state.reset();
    time.advanceAndRun(1.0);
}

TEST_F(FilterStateTest, ClearAllFiltersKeepsCountsIdsAndOrder) {
    platform::testing::TestTimeScope time;
    auto state = FilterState::create(std::make_shared<FakeMetadata>());
    FacetCounts counts;
    counts.orientations = {{"Portrait", 2}, {"Landscape", 5}};
    counts.labels = {{"Blue", 1}};
    state->applyCounts(counts, false);
    // These copies are also the expected result: with `isSelected` turned off again they must
    // equal the cleared lists, so nothing else in an entry and no position may have changed.
    auto orientations = state->orientationFilters.get();
    for (auto& e : orientations) e.isSelected = true;
    state->orientationFilters.set(orientations);
    auto labels = state->colorLabelFilters.get();
    labels[0].isSelected = true;
    state->colorLabelFilters.set(labels);

    state->clearAllFilters();
    // Clearing goes through the same settling period as a recount, although the entries themselves
    // are deselected at once.
    EXPECT_TRUE(state->isUpdating());
    for (auto& e : orientations) e.isSelected = false;
    labels[0].isSelected = false;
    EXPECT_EQ(state->orientationFilters.get(), orientations);
    EXPECT_EQ(state->colorLabelFilters.get(), labels);
    time.advanceAndRun(FilterState::settleDelay);
    EXPECT_FALSE(state->isUpdating());
    EXPECT_TRUE(state->selection().isEmpty());
}

TEST_F(FilterStateTest, SectionsOpenByDefaultAndRememberTheUser) {
    auto state = FilterState::create(std::make_shared<FakeMetadata>());
    auto& defaults = platform::UserDefaults::standard();
    // The defaults are shared by the whole process, and a stored value would hide the built-in one
    // that is checked first. They are removed again at the end so that later tests start clean.
    for (const auto& row : filterSectionDefaults) defaults.removeObject(row.expanded.key());
    const std::set<FilterSection> closed = {FilterSection::dateModified, FilterSection::fileSize,
                                            FilterSection::resolution};
    for (const auto& row : filterSectionDefaults)
        EXPECT_EQ(state->isExpanded(row.section), !closed.contains(row.section))
            << row.expanded.name;

    state->setExpanded(FilterSection::resolution, true);
    state->setExpanded(FilterSection::rating, false);
    // Spells out the stored key: if it changed, a choice the user saved earlier would no longer be
    // found.
    EXPECT_EQ(defaults.object("filterPanel.isResolutionExpanded"), platform::Value(true));
    EXPECT_TRUE(state->isExpanded(FilterSection::resolution));
    EXPECT_FALSE(state->isExpanded(FilterSection::rating));
    for (const auto& row : filterSectionDefaults) defaults.removeObject(row.expanded.key());
}

TEST_F(FilterStateTest, CatalogueTypeListsAndOrders) {
    const std::unordered_map<std::string, std::int64_t> counts = {
        {"PNG image", 3}, {"JPEG image", 7}, {"CR3 image", 1}};
    // The pairs are the earlier entries with their selected state. "JPEG image" keeps its
    // selection, "CR3 image" is new and starts unselected, and "TIFF image" has no count now and
    // is not listed, selected or not.
    auto entries = catalogTypeEntriesKeepingSelection(
        counts, {{"JPEG image", true}, {"PNG image", false}, {"TIFF image", true}});
    // The counts come from an unordered map, so the entries have no dependable order until they
    // are sorted.
    sortCatalogTypeEntries(entries);
    EXPECT_EQ(entries, (std::vector<FileTypeFilter>{{"CR3 image", 1, false, std::nullopt},
                                                    {"JPEG image", 7, true, std::nullopt},
                                                    {"PNG image", 3, false, std::nullopt}}));
    auto plain = catalogTypeEntries(counts);
    EXPECT_TRUE(std::ranges::none_of(plain, &FileTypeFilter::isSelected));

    std::vector<ImageFile> images(4);
    const char* paths[] = {"/b/a.jpg", "/a/b.jpg", "/a/a.jpg", "/c/B.jpg"};
    for (std::size_t i = 0; i < 4; ++i) {
        images[i].url = URL::fileURL(paths[i]);
        images[i].id = paths[i];
    }
    sortImagesByFileName(images);
    std::vector<std::string> order;
    for (const auto& f : images) order.push_back(f.id);
    // Only the file name is compared, with capitals before small letters, so "B.jpg" comes first.
    // The two files named "a.jpg" keep the order they were given in; sorting by path would have
    // put "/a/a.jpg" ahead of "/b/a.jpg".
    EXPECT_EQ(order, (std::vector<std::string>{"/c/B.jpg", "/b/a.jpg", "/a/a.jpg", "/a/b.jpg"}));

    // The depth equals the number of slashes: the root alone has 1, and a relative path with two
    // parts also has 1.
    const std::pair<const char*, std::size_t> depths[] = {
        {"/Volumes/Photos/2024", 3}, {"/", 1}, {"", 0}, {"relative/x", 1}};
    for (auto [path, depth] : depths) EXPECT_EQ(pathDepth(path), depth) << path;
}

}  // namespace
}  // namespace quillmarsh

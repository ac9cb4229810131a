/*
 * Pins down how browser items are split into titled sections by folder, by edit state and by date
 * received, and how received dates are remembered. Each test builds items with the small helpers
 * below, runs a static `GridGrouper` call and compares section titles, counts and item order.
 * Fakes stand in for the two outside inputs, the filter generation and the per-file dates. The
 * date reader, the date memo and the language are process-wide state, so the fixture resets them
 * around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/browser/GridGrouper.hpp"
#include "app/preferences/PreferencesTexts.hpp"
#include "app/shell/ShellTexts.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::Date;

// Answers `generation` for its first `stableReads` reads and one more after.
class FakeGenerationSource : public FilterGenerationSource {
public:
    // The default of 1 << 30 reads is far beyond what a test makes, so a source built with one
    // argument acts as a generation that stays put.
    FakeGenerationSource(std::int64_t generation, int stableReads = 1 << 30)
        : generation_(generation), stableReads_(stableReads) {}
    // The post-increment makes the read number part of the answer: with generation 3 and
    // stableReads 1, the first read gives 3 and the second gives 4. The method is const, which is
    // why the counter is mutable.
    std::int64_t currentFilterGeneration() const override {
        return reads_++ < stableReads_ ? generation_ : generation_ + 1;
    }
    int reads() const { return reads_; }

private:
    std::int64_t generation_;
    int stableReads_;
    mutable int reads_ = 0;
};

// The path doubles as the id, so the order checks on ids() compare paths. Without an explicit date
// the modification date is the reference date itself, a valid date and not a missing one.
BrowserItem image(const std::string& path, Date modified = Date::fromReference(0)) {
    ImageFile file;
    file.id = path;
    file.url = platform::URL::fileURL(path);
    file.modificationDate = modified;
    return BrowserItem::image(std::move(file));
}

BrowserItem folderItem(const std::string& path) {
    return BrowserItem::folder(platform::URL::fileURL(path, true));
}

std::vector<std::string> ids(const std::vector<BrowserItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
}

using Sections = std::vector<GridSection>;

class GridGrouperTest : public ::testing::Test {
protected:
    // The expected titles are English literals, so the language is fixed here. Emptying the memo
    // matters because a date remembered for a path by an earlier test would be answered in place
    // of the one this test sets up.
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
        GridGrouper::clearDateReceivedMemo();
    }
    void TearDown() override {
        // A reader made by FakeResourceDates points at a local of the test body, which is already
        // destroyed by now. It has to be uninstalled before another test asks for a date.
        GridGrouper::setResourceDatesReaderForTesting(nullptr);
        GridGrouper::clearDateReceivedMemo();
        platform::L10n::resetForTesting();
    }
};

TEST_F(GridGrouperTest, ItemsOfOneFolderGetNoSections) {
    const std::vector<BrowserItem> items = {image("/p/b.jpg"), folderItem("/p/sub"),
                                            image("/p/a.jpg")};
    // The subfolder item counts as lying in /p, its container, not in /p/sub. All three items
    // therefore share one folder, and the result is the input order with no sections.
    const auto grouped = GridGrouper::groupByFolder(items, platform::URL::fileURL("/p", true));
    EXPECT_EQ(ids(grouped.items), ids(items));
    EXPECT_TRUE(grouped.sections.empty());
    EXPECT_TRUE(GridGrouper::groupByFolder({}, std::nullopt).sections.empty());
}

TEST_F(GridGrouperTest, FoldersComeInFileManagerOrderTitledBelowTheRoot) {
    const std::string home = platform::Paths::home().string();
    const std::string root = "/0/Photos";  // sorts before any home folder
    const std::vector<BrowserItem> items = {
        image(root + "/2024/Trip/t1.jpg"), image(root + "/2024/x.jpg"),
        folderItem(root + "/2024/Trip"),  // grouped with 2024, its container
        image(home + "/Elsewhere/e.jpg"),  image(root + "/r.jpg"),
        image(root + "/2024/Trip/t2.jpg"), image(root + "/10/b.jpg"),
        image(root + "/9/a.jpg")};
    // Sections follow folder order, while items inside a section keep their input order. For
    // example, t1.jpg (index 0) stays ahead of t2.jpg (index 5), and x.jpg ahead of the Trip
    // folder item.
    const auto grouped = GridGrouper::groupByFolder(items, platform::URL::fileURL(root, true));

    // Titles start below the root, with nested names joined by an angle sign, and the root's own
    // section takes its last name, "Photos". Numbers compare by value, so 9 precedes 10 and 10
    // precedes 2024. A folder outside the root falls back to its path, shortened with "~".
    const Sections expected = {{"Photos", 1},           {"9", 1},          {"10", 1}, {"2024", 2},
                               {"2024 \u203A Trip", 2}, {"~/Elsewhere", 1}};
    EXPECT_EQ(grouped.sections, expected);
    EXPECT_EQ(ids(grouped.items), (std::vector<std::string>{
                                      items[4].id(), items[7].id(), items[6].id(), items[1].id(),
                                      items[2].id(), items[0].id(), items[5].id(), items[3].id()}));

    // Without a root every title is the folder's path, the home folder as "~".
    const auto rootless = GridGrouper::groupByFolder(items, std::nullopt);
    EXPECT_EQ(rootless.sections.front().title, root);
    EXPECT_EQ(rootless.sections.back().title, "~/Elsewhere");
}

TEST_F(GridGrouperTest, FolderPathOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
    };
    // Paths compare name by name, not byte by byte. As plain bytes "/a-1" would precede "/a/b",
    // since '-' is below '/', but here the name "a" comes before "a-1". Case is ignored, so "/Z"
    // follows "/a/b", and digits compare as numbers. Equal paths must give false both ways, as a
    // sort needs a strict order. The \xff row feeds in a byte that is not valid UTF-8, which still
    // has to get a definite place.
    const Case cases[] = {
        {"/a", "/a/b", true},   {"/a/b", "/a", false},    {"/a/x 2", "/a/x 10", true},
        {"/a/B", "/a/c", true}, {"/a/b/z", "/a/c", true}, {"/a", "/a", false},
        {"/Z", "/a/b", false},  {"/a-1", "/a/b", false},  {"/\xff", "/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridGrouper::folderPathPrecedes(c.a, c.b), c.aFirst) << c.a << " vs " << c.b;
}

TEST_F(GridGrouperTest, EditStateComesFromTheBoxElseFromTheSidecar) {
    const fs::path dir = platform::testing::makeScratchFolder("edited");
    const auto write = [&](const char* name) {
        std::ofstream(dir / name) << "image";
        return (dir / name).string();
    };
    const std::string boxedPlain = write("boxed-plain.jpg");
    const std::string boxedRotated = write("boxed-rotated.jpg");
    const std::string sidecarRotated = write("sidecar-rotated.jpg");
    const std::string sidecarPlain = write("sidecar-plain.jpg");
    const std::string bare = write("bare.jpg");
    const std::string rotatedPacket = testing::packet(R"(tiff:Orientation="6")");
    // This sidecar says orientation 6 while the item's box will carry no orientation. If the
    // sidecar were consulted despite the box, the image would land under "Edited".
    testing::writeFile(dir / "boxed-plain.xmp", rotatedPacket);  // the box wins
    testing::writeFile(dir / "sidecar-rotated.xmp", rotatedPacket);
    testing::writeFile(dir / "sidecar-plain.xmp", testing::packet(R"(tiff:Orientation="1")"));

    // Works on a copy of the image's record and gives it a box, so the id and URL stay those of
    // the file written above. An empty orientation still yields a box, which differs from having
    // no box at all.
    auto withBox = [](BrowserItem item, std::optional<int> orientation) {
        ImageFile file = *item.asImage();
        XMPMetadata metadata;
        metadata.tiffOrientation = orientation;
        file.xmpBox = XMPMetadataBox::make(metadata);
        return BrowserItem::image(file);
    };
    const std::vector<BrowserItem> items = {
        withBox(image(boxedPlain), std::nullopt), image(sidecarRotated), folderItem(dir / "sub"),
        withBox(image(boxedRotated), 8),          image(bare),           image(sidecarPlain)};

    const FakeGenerationSource source(7);
    const auto grouped = GridGrouper::groupByEditState(items, source, 7);
    // Edited holds sidecar-rotated (6, from its file) and boxed-rotated (8, from its box).
    // Orientation 1 counts as not edited, as does a file with neither box nor sidecar.
    EXPECT_EQ(grouped.sections, (Sections{{"Folders", 1}, {"Edited", 2}, {"Not edited", 3}}));
    EXPECT_EQ(ids(grouped.items),
              (std::vector<std::string>{items[2].id(), items[1].id(), items[3].id(), items[0].id(),
                                        items[4].id(), items[5].id()}));

    const std::vector<BrowserItem> plain = {image(bare), image(sidecarPlain)};
    // Empty sections are left out, but a lone section is still listed, unlike grouping by folder,
    // where a single folder yields none.
    EXPECT_EQ(GridGrouper::groupByEditState(plain, source, 7).sections,
              (Sections{{"Not edited", 2}}));

    // In an Italian session the three titles come from the shell's table.
    platform::L10n::resetForTesting();
    PreferencesTexts::registerTranslations();
    ShellTexts::registerTranslations();
    platform::L10n::setLanguage("it_IT");
    EXPECT_EQ(GridGrouper::groupByEditState(items, source, 7).sections,
              (Sections{{"Cartelle", 1}, {"Modificate", 2}, {"Non modificate", 3}}));
    platform::L10n::resetForTesting();
}

TEST_F(GridGrouperTest, GroupersGiveUpWhenTheFilterGenerationMoves) {
    struct Case {
        std::size_t count;
        int stableReads;  // generation reads before it moves
        bool grouped;
    };
    // The generation is read at index 0 and then every 256 items. With 600 items the reads fall at
    // 0, 256 and 512, so three stable reads are enough and two are not. With 256 items only index
    // 0 is checked.
    const Case cases[] = {
        {10, 0, false},   // moved before index 0
        {257, 1, false},  // seen at index 256
        {256, 1, true},   // moved after the last check (index 0)
        {600, 2, false},  // seen at index 512
        {600, 3, true},
    };
    for (const auto& c : cases) {
        std::vector<BrowserItem> items;
        // Folder items all fall into one section in both groupers. A finished grouping thus keeps
        // the input order, and the same id check holds whether or not the grouper gave up.
        for (std::size_t i = 0; i < c.count; ++i)
            items.push_back(folderItem("/f/" + std::to_string(i)));
        // Each grouper gets its own source, because reads are counted per source and a shared one
        // would reach its limit early in the second call.
        const FakeGenerationSource editSource(3, c.stableReads);
        const auto byEdit = GridGrouper::groupByEditState(items, editSource, 3);
        const FakeGenerationSource dateSource(3, c.stableReads);
        const auto byDate = GridGrouper::groupByDateReceived(items, dateSource, 3);
        for (const auto* result : {&byEdit, &byDate}) {
            // Giving up still returns every item in input order; the missing sections are the only
            // sign of it.
            EXPECT_EQ(ids(result->items), ids(items));
            EXPECT_EQ(result->sections.empty(), !c.grouped) << c.count << "/" << c.stableReads;
        }
    }
}

// A file system whose answers the test sets per path.
class FakeResourceDates {
public:
    // An empty optional stands for a request that fails, whereas a ResourceDates with both fields
    // empty is a request that succeeds but knows no date.
    void set(const std::string& path, std::optional<GridGrouper::ResourceDates> dates) {
        std::lock_guard lock(mutex_);
        dates_[path] = dates;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The returned function captures this object by pointer, so the fake must outlive every call
    // made through it. The lock lets those calls come from other threads while the test sets or
    // counts.
    GridGrouper::ResourceDatesReader reader() {
        return [this](const platform::URL& url) -> std::optional<GridGrouper::ResourceDates> {
            std::lock_guard lock(mutex_);
            ++requests_;
            const auto it = dates_.find(url.path());
            // A path never set answers like a failed request, and it is counted as a request too.
            return it == dates_.end() ? std::nullopt : it->second;
        };
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::optional<GridGrouper::ResourceDates>> dates_;
    int requests_ = 0;
};

// Local noon of a winter day, so "an hour ago" is today in every time zone.
Date localNoon() {
    // tm counts years from 1900 and months from 0, so this is January 15, 2026. A tm_isdst of -1
    // leaves it to mktime to find out whether daylight saving applies.
    tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 0;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    return Date::fromUnixTime(static_cast<double>(mktime(&noon)));
}

TEST_F(GridGrouperTest, DateReceivedSectionsAreFoldersTodayYesterdayOlderDaysThenUnknown) {
    platform::testing::TestTimeScope time;
    const Date now = localNoon();
    // Today and Yesterday are relative to the clock, so it is set to the same instant from which
    // the file dates are derived.
    time.clock().setNow(now);
    FakeResourceDates files;
    GridGrouper::setResourceDatesReaderForTesting(files.reader());
    const auto added = [](Date d) { return GridGrouper::ResourceDates{d, std::nullopt}; };
    files.set("/in/today1.jpg", added(now.addingSeconds(-3600)));
    // Eleven hours before noon is 01:00 on the same day, close to the start of Today.
    files.set("/in/today2.jpg", added(now.addingSeconds(-11 * 3600)));
    files.set("/in/yesterday.jpg", added(now.addingSeconds(-86400)));
    files.set("/in/old.jpg", added(now.addingSeconds(-5 * 86400)));
    files.set("/in/created.jpg", GridGrouper::ResourceDates{std::nullopt, now});
    // "/in/gone.jpg" has no answer: its modification date decides.

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<BrowserItem> items = {image("/in/old.jpg"),
                                            image("/in/today1.jpg"),
                                            folderItem("/in/sub"),
                                            image("/in/nodate.jpg", Date::fromReference(nan)),
                                            image("/in/yesterday.jpg"),
                                            image("/in/created.jpg"),
                                            image("/in/gone.jpg", now.addingSeconds(-86400 * 5)),
                                            image("/in/today2.jpg")};
    const FakeGenerationSource source(1);
    const auto grouped = GridGrouper::groupByDateReceived(items, source, 1);

    // Day sections run from newest to oldest, but items in a day keep input order: created.jpg,
    // dated noon, stays between today1.jpg at 11:00 and today2.jpg at 01:00. Five days before
    // January 15 is Saturday the 10th, reached by old.jpg through its arrival date and by gone.jpg
    // through its modification date. The NaN date belongs to no day and ends up under the dash.
    const Sections expected = {{"Folders", 1},
                               {"Today", 3},
                               {"Yesterday", 1},
                               {"Saturday, January 10, 2026", 2},
                               {"\u2014", 1}};
    EXPECT_EQ(grouped.sections, expected);
    EXPECT_EQ(ids(grouped.items), (std::vector<std::string>{
                                      items[2].id(), items[1].id(), items[5].id(), items[7].id(),
                                      items[4].id(), items[0].id(), items[6].id(), items[3].id()}));

    // A second grouping is served from the memo: every image had a date,
    // gone.jpg and nodate.jpg their modification dates.
    const int before = files.requests();
    GridGrouper::groupByDateReceived(items, source, 1);
    EXPECT_EQ(files.requests() - before, 0);
}

TEST_F(GridGrouperTest, DateReceivedFallsBackFromArrivalToCreationToModification) {
    FakeResourceDates files;
    GridGrouper::setResourceDatesReaderForTesting(files.reader());
    const Date arrival = Date::fromReference(300), creation = Date::fromReference(200),
               fallback = Date::fromReference(100);
    struct Case {
        const char* path;
        std::optional<GridGrouper::ResourceDates> dates;
        std::optional<Date> fallback;
        std::optional<Date> expected;
    };
    // Each row removes one more source: arrival 300, then creation 200, then the caller's 100,
    // then nothing. A request that fails and one that returns no dates both lead to the caller's
    // date.
    const Case cases[] = {
        {"/d/all", GridGrouper::ResourceDates{arrival, creation}, fallback, arrival},
        {"/d/created", GridGrouper::ResourceDates{std::nullopt, creation}, fallback, creation},
        {"/d/neither", GridGrouper::ResourceDates{}, fallback, fallback},
        {"/d/failed", std::nullopt, fallback, fallback},
        {"/d/nothing", std::nullopt, std::nullopt, std::nullopt},
        {"/d/\xff\xfe", GridGrouper::ResourceDates{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        files.set(c.path, c.dates);
        EXPECT_EQ(GridGrouper::dateReceived(platform::URL::fileURL(c.path), c.fallback), c.expected)
            << c.path;
    }
    // Remembered: every date found, the fallback of a failed request too;
    // not the absent results.
    EXPECT_EQ(GridGrouper::dateReceivedMemoCount(), 4u);
    EXPECT_EQ(GridGrouper::dateReceived(platform::URL::fileURL("/d/all"), std::nullopt), arrival);
}

TEST_F(GridGrouperTest, ARememberedDateStandsUntilTheMemoIsEmptied) {
    FakeResourceDates files;
    GridGrouper::setResourceDatesReaderForTesting(files.reader());
    const Date first = Date::fromUnixTime(1'700'000'000),
               second = Date::fromUnixTime(1'800'000'000);
    const auto url = platform::URL::fileURL("/r/photo.jpg");

    // No birth time: the caller's date (the modification date) is remembered
    // and answered later, whatever the caller passes and the file becomes.
    files.set(url.path(), GridGrouper::ResourceDates{});
    EXPECT_EQ(GridGrouper::dateReceived(url, first), first);
    files.set(url.path(), GridGrouper::ResourceDates{std::nullopt, second});
    // The file would now answer with its creation date, `second`, and the caller passes `second`
    // as well, so getting `first` shows that the memo is consulted ahead of both.
    EXPECT_EQ(GridGrouper::dateReceived(url, second), first);
    files.set(url.path(), std::nullopt);
    EXPECT_EQ(GridGrouper::dateReceived(url, std::nullopt), first);

    // A file whose request fails and that has no fallback is asked again.
    const auto gone = platform::URL::fileURL("/r/gone.jpg");
    files.set(gone.path(), std::nullopt);
    EXPECT_EQ(GridGrouper::dateReceived(gone, std::nullopt), std::nullopt);
    files.set(gone.path(), GridGrouper::ResourceDates{std::nullopt, second});
    // The earlier empty result was not remembered, so the file is asked anew, and its creation
    // date wins over the fallback.
    EXPECT_EQ(GridGrouper::dateReceived(gone, first), second);
}

TEST_F(GridGrouperTest, TheMemoIsEmptiedWhenItOutgrowsItsLimit) {
    // Every path gets an arrival date, since a lookup that finds no date adds no memo entry and
    // the count would not grow.
    GridGrouper::setResourceDatesReaderForTesting([](const platform::URL&) {
        return std::optional(GridGrouper::ResourceDates{Date::fromReference(1), {}});
    });
    // The bound is inclusive, which adds limit + 1 distinct paths. The memo may exceed its limit
    // by one entry, because the size is tested before an insertion and not after it.
    for (std::size_t i = 0; i <= GridGrouper::dateMemoLimit; ++i)
        GridGrouper::dateReceived(platform::URL::fileURL("/m/" + std::to_string(i)), std::nullopt);
    EXPECT_EQ(GridGrouper::dateReceivedMemoCount(), GridGrouper::dateMemoLimit + 1);
    GridGrouper::dateReceived(platform::URL::fileURL("/m/next"), std::nullopt);
    // The insertion that finds the memo over its limit drops all entries, not just the oldest, and
    // then stores its own, which leaves one.
    EXPECT_EQ(GridGrouper::dateReceivedMemoCount(), 1u);
}

}  // namespace
}  // namespace quillmarsh

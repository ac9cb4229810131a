#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/sharing/FolderShareBadges.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::FolderShareBadges;
using Row = FolderShareBadges::FolderRow;

const platform::UUID badgesTrip = *platform::UUID::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
const platform::UUID badgesDay = *platform::UUID::parse("2b4e28ba-2fa1-11d2-883f-0016d3cca427");
const platform::UUID badgesInner = *platform::UUID::parse("3b4e28ba-2fa1-11d2-883f-0016d3cca427");
const platform::UUID badgesLost = *platform::UUID::parse("4b4e28ba-2fa1-11d2-883f-0016d3cca427");

Row badgesRow(const platform::UUID& id, std::string path, std::string zone) {
    Row row;
    row.folderID = id;
    row.macPath = std::move(path);
    row.zoneName = std::move(zone);
    return row;
}

std::string badgesZone(const platform::UUID& id) { return "shared-" + id.string(); }

// Trip is shared with its subfolder Day carried into its zone; Trip/Inner was
// shared before Trip and keeps its zone; Orphan sits in the zone of a folder
// with no row; Trip 2 is in the library zone.
std::vector<Row> badgesRows() {
    return {badgesRow(badgesDay, "/p/Trip/Day", badgesZone(badgesTrip)),
            badgesRow(badgesTrip, "/p/Trip", badgesZone(badgesTrip)),
            badgesRow(badgesInner, "/p/Trip/Inner", badgesZone(badgesInner)),
            badgesRow(platform::UUID::random(), "/p/Orphan", badgesZone(badgesLost)),
            badgesRow(platform::UUID::random(), "/p/Trip 2", "")};
}

TEST(FolderShareBadgesTest, SetsComeFromShareZonesOfTheRows) {
    const auto sets = FolderShareBadges::compute(badgesRows());
    EXPECT_EQ(sets.shared, (std::set<std::string>{"/p/Trip", "/p/Trip/Inner"}));
    EXPECT_EQ(sets.inside, (std::map<std::string, std::string>{{"/p/Trip/Day", "Trip"},
                                                               {"/p/Orphan", "Orphan"}}));
}

TEST(FolderShareBadgesTest, QueriesReadThePublishedSets) {
    platform::testing::TestTimeScope time;
    FolderShareBadges badges([] { return std::expected<std::vector<Row>, std::string>(badgesRows()); });
    badges.refresh();
    time.runUntilIdle();
    auto url = [](std::string path) { return platform::URL::fileURL(path, true); };
    EXPECT_EQ(badges.shareRootName(url("/p/Trip/Day/")), "Trip");
    EXPECT_EQ(badges.shareRootName(url("/p/Trip")), std::nullopt);
    EXPECT_TRUE(badges.isSharedOrInsideShare(url("/p/Trip/./Day")));
    EXPECT_TRUE(badges.isSharedOrInsideShare(url("/p/Trip")));
    EXPECT_FALSE(badges.isSharedOrInsideShare(url("/p/Trip 2")));
    EXPECT_EQ(badges.innerShareNames(url("/p/Trip")), std::vector<std::string>{"Inner"});
    EXPECT_EQ(badges.innerShareNames(url("/p/Trip/")), std::vector<std::string>{"Inner"});
    EXPECT_TRUE(badges.innerShareNames(url("/p/Trip/Inner")).empty());
    // "Trip 2" begins with "Trip" but is not below it.
    EXPECT_TRUE(badges.innerShareNames(url("/p/Trip 2")).empty());
}

TEST(FolderShareBadgesTest, InnerShareNamesAreInFinderOrder) {
    platform::testing::TestTimeScope time;
    std::vector<Row> rows;
    for (std::string name : {"Day 10", "Day 9", "Day 9"}) {
        const auto id = platform::UUID::random();
        rows.push_back(badgesRow(id, "/p/T/" + name + (rows.size() == 2 ? "/x" : ""), badgesZone(id)));
    }
    FolderShareBadges badges([rows] { return std::expected<std::vector<Row>, std::string>(rows); });
    badges.refresh();
    time.runUntilIdle();
    EXPECT_EQ(badges.innerShareNames(platform::URL::fileURL("/p/T", true)),
              (std::vector<std::string>{"Day 9", "Day 10", "x"}));
}

TEST(FolderShareBadgesTest, AnUnreadableStoreEmptiesBothSets) {
    platform::testing::TestTimeScope time;
    bool fail = false;
    FolderShareBadges badges([&fail]() -> std::expected<std::vector<Row>, std::string> {
        if (fail) return std::unexpected("locked");
        return badgesRows();
    });
    badges.refresh();
    time.runUntilIdle();
    ASSERT_FALSE(badges.sharedPaths.get().empty());
    fail = true;
    badges.refresh();
    time.runUntilIdle();
    EXPECT_TRUE(badges.sharedPaths.get().empty());
    EXPECT_TRUE(badges.insideSharePaths.get().empty());
}

// Refreshes are neither coalesced nor cancelled: the last to reach the main
// queue wins, an older one too.
TEST(FolderShareBadgesTest, TheLastRefreshToFinishWins) {
    platform::testing::TestTimeScope time;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    FolderShareBadges badges([&]() -> std::expected<std::vector<Row>, std::string> {
        if (calls++ == 0) {
            released.wait();  // the first refresh reads rows from before the share, slowly
            return std::vector<Row>{};
        }
        return badgesRows();
    });
    badges.refresh();
    while (calls.load() == 0) std::this_thread::yield();
    badges.refresh();
    while (badges.sharedPaths.get().empty()) {
        platform::DispatchQueue::waitUntilIdleOrMainWork();
        time.mainLoop().drain();
    }
    EXPECT_EQ(badges.sharedPaths.get().size(), 2u);
    release.set_value();
    time.runUntilIdle();
    EXPECT_TRUE(badges.sharedPaths.get().empty());
    EXPECT_TRUE(badges.insideSharePaths.get().empty());
}

}  // namespace

#include <gtest/gtest.h>

#include "app/sync/ResetTombstones.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

constexpr double tombstoneDay = 86'400.0;

class ResetTombstonesTest : public ::testing::Test {
protected:
    std::size_t storedCount() {
        const auto map = defaults.dictionaryForKey(std::string(ResetTombstones::defaultsKey));
        return map ? map->size() : 0;
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path folder = platform::testing::makeScratchFolder("tombstones");
    platform::UserDefaults defaults{folder / "defaults.json"};
    platform::URL image = platform::URL::fileURL("/home/u/Pictures/IMG_1.JPG");
    platform::URL other = platform::URL::fileURL("/home/u/Pictures/IMG_2.JPG");
};

TEST_F(ResetTombstonesTest, ATombstoneHoldsForThirtyDaysAndSurvivesARestart) {
    ResetTombstones tombstones(&defaults);
    tombstones.record(image);
    const auto recorded = time.clock().now();
    time.clock().advance(29 * tombstoneDay);
    EXPECT_EQ(tombstones.tombstone(platform::URL::fileURL("/home/u/Pictures/./IMG_1.JPG")),
              recorded);
    // Another instance on the same defaults: a restart.
    EXPECT_EQ(ResetTombstones(&defaults).tombstone(image), recorded);

    time.clock().advance(tombstoneDay);
    EXPECT_EQ(tombstones.tombstone(image), std::nullopt);
    EXPECT_EQ(storedCount(), 0u) << "the defaults lose the expired entry";
}

TEST_F(ResetTombstonesTest, RecordingKeepsOneEntryPerImageAndDropsExpiredOnes) {
    ResetTombstones tombstones(&defaults);
    tombstones.record(other);
    time.clock().advance(10 * tombstoneDay);
    tombstones.record(image);
    time.clock().advance(tombstoneDay);
    tombstones.record(image);
    EXPECT_EQ(tombstones.tombstone(image), time.clock().now());
    EXPECT_EQ(storedCount(), 2u);
    time.clock().advance(19 * tombstoneDay);  // `other` is 30 days old now
    tombstones.record(image);
    EXPECT_EQ(storedCount(), 1u);
}

TEST_F(ResetTombstonesTest, ClearingWritesOnlyWhenATombstoneWent) {
    ResetTombstones tombstones(&defaults);
    int writes = 0;
    auto watch =
        defaults.observe(std::string(ResetTombstones::defaultsKey), [&](const auto&) { ++writes; });
    tombstones.clear(image);
    EXPECT_EQ(writes, 0);
    tombstones.record(image);
    tombstones.clear(image);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(tombstones.tombstone(image), std::nullopt);
}

TEST_F(ResetTombstonesTest, AStoredValueOfAnotherShapeStartsEmpty) {
    for (const auto& stored : {platform::Value("not a map"),
                               platform::Value(platform::ValueMap{
                                   {image.path(), platform::Value("yesterday")},
                                   {other.path(), platform::Value(time.clock().now())}})}) {
        defaults.set(std::string(ResetTombstones::defaultsKey), stored);
        ResetTombstones tombstones(&defaults);
        EXPECT_EQ(tombstones.tombstone(other), std::nullopt);
        tombstones.record(image);
        EXPECT_EQ(storedCount(), 1u);
    }
}

}  // namespace
}  // namespace quillmarsh

/*
 * Checks the sort key table and the store that holds the current sort order. The store loads key,
 * direction and folders first from the defaults once, when created, and replaces each unusable
 * value separately. After that, a change goes through the store, which updates its order, writes
 * the defaults and tells subscribers, while a change to an equal order does none of this.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/GridSortStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

// These names let the tests write and inspect the stored values directly, without going through
// the store.
const std::string keyKey = BrowserDefaults::sortKey.key();
const std::string ascendingKey = BrowserDefaults::sortAscending.key();
const std::string foldersFirstKey = BrowserDefaults::sortFoldersFirst.key();

class GridSortStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file = platform::testing::makeScratchFolder("sortstore") / "d.json";
    platform::UserDefaults defaults{file};
};

TEST(GridSortKeyTable, MatchesTheMenu) {
    const GridSortKey order[] = {GridSortKey::name,         GridSortKey::captureDate,
                                 GridSortKey::dateModified, GridSortKey::fileSize,
                                 GridSortKey::rating,       GridSortKey::colorLabel,
                                 GridSortKey::fileType};
    ASSERT_EQ(gridSortKeys.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(gridSortKeys[i].key, order[i]);
        EXPECT_EQ(gridSortKeyFromRawValue(rawValue(order[i])), order[i]);
        // True for capture date and file size only. Date modified is not included, although a
        // cached record can supply one.
        EXPECT_EQ(needsMetadata(order[i]),
                  order[i] == GridSortKey::captureDate || order[i] == GridSortKey::fileSize);
    }
    EXPECT_EQ(title(GridSortKey::fileType), "Kind");
    EXPECT_EQ(systemImage(GridSortKey::colorLabel), "tag");
    EXPECT_EQ(gridSortKeyFromRawValue("Name"), std::nullopt);
}

TEST_F(GridSortStoreTest, FreshDefaultsSortByNameAscendingFoldersFirst) {
    GridSortStore store(defaults);
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::name, true, true}));
    EXPECT_EQ(store.order(), GridSortOrder::defaultOrder());
    // The declared default must be a valid raw value that agrees with the default order, or the
    // two would drift apart unnoticed.
    EXPECT_EQ(gridSortKeyFromRawValue(BrowserDefaults::sortKey.defaultValue),
              GridSortOrder::defaultOrder().key);
}

TEST_F(GridSortStoreTest, UnreadableStoredValuesFallBackOneByOne) {
    struct Case {
        platform::Value key, ascending, foldersFirst;
        GridSortOrder expected;
    };
    // In the first row only the unknown key is replaced, and both false values survive. In the
    // third, the integer 0 is not taken as false, so ascending ends as true.
    const Case cases[] = {
        {"shutterSpeed", false, false, {GridSortKey::name, false, false}},
        {"fileSize", false, true, {GridSortKey::fileSize, false, true}},
        {7, 0, "no", {GridSortKey::name, true, true}},  // wrong kinds count as absent
        {"rating", 1, false, {GridSortKey::rating, true, false}},
    };
    for (const auto& c : cases) {
        defaults.set(keyKey, c.key);
        defaults.set(ascendingKey, c.ascending);
        defaults.set(foldersFirstKey, c.foldersFirst);
        // A new store for each row, because an existing one would not see the values just written.
        EXPECT_EQ(GridSortStore(defaults).order(), c.expected);
    }
}

TEST_F(GridSortStoreTest, SelectFlipsTheCurrentKeyOrTakesTheKeysOwnDirection) {
    GridSortStore store(defaults);
    // Moves off the default, so the steps below also prove that selecting a key keeps this
    // setting.
    store.setFoldersFirst(false);
    struct Step {
        GridSortKey selected;
        GridSortOrder expected;
    };
    // The steps build on each other. Name starts ascending, so selecting it flips to descending
    // and then back. In the last step the current key is fileSize, so name is a new key and takes
    // its own direction, ascending.
    const Step steps[] = {
        {GridSortKey::name, {GridSortKey::name, false, false}},
        {GridSortKey::name, {GridSortKey::name, true, false}},
        {GridSortKey::captureDate, {GridSortKey::captureDate, false, false}},
        {GridSortKey::captureDate, {GridSortKey::captureDate, true, false}},
        {GridSortKey::fileType, {GridSortKey::fileType, true, false}},
        {GridSortKey::rating, {GridSortKey::rating, false, false}},
        {GridSortKey::colorLabel, {GridSortKey::colorLabel, false, false}},
        {GridSortKey::dateModified, {GridSortKey::dateModified, false, false}},
        {GridSortKey::fileSize, {GridSortKey::fileSize, false, false}},
        {GridSortKey::name, {GridSortKey::name, true, false}},
    };
    for (const auto& step : steps) {
        store.select(step.selected);
        EXPECT_EQ(store.order(), step.expected) << rawValue(step.selected);
    }
    store.toggleFoldersFirst();
    EXPECT_TRUE(store.order().foldersFirst);
    store.setAscending(false);
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::name, false, true}));
}

TEST_F(GridSortStoreTest, ChangesArePersistedAndPublishedEqualOrdersWriteNothing) {
    GridSortStore store(defaults);
    int published = 0;
    // Skipping the current order keeps the count at 0 until something really changes.
    auto subscription =
        store.subscribe([&](const GridSortOrder&) { ++published; }, {.skipCurrent = true});

    // All three calls ask for what is already set, so nothing is published and the keys stay
    // absent from the defaults.
    store.setOrder(GridSortOrder::defaultOrder());
    store.setAscending(true);
    store.setFoldersFirst(true);
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(defaults.object(keyKey));
    EXPECT_FALSE(defaults.object(ascendingKey));
    EXPECT_FALSE(defaults.object(foldersFirstKey));

    // Key and direction change together but are published once. All three values are written,
    // including folders first, which did not change.
    store.select(GridSortKey::captureDate);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(defaults.stringForKey(keyKey), "captureDate");
    EXPECT_EQ(defaults.object(ascendingKey), platform::Value(false));
    EXPECT_EQ(defaults.object(foldersFirstKey), platform::Value(true));
    // Has to come before the file is opened again, because the second defaults object knows only
    // what has reached the disk.
    ASSERT_TRUE(defaults.synchronize());

    platform::UserDefaults reopened(file);
    EXPECT_EQ(GridSortStore(reopened).order(),
              (GridSortOrder{GridSortKey::captureDate, false, true}));
}

TEST_F(GridSortStoreTest, StoreReadsTheDefaultsOnlyAtCreation) {
    GridSortStore store(defaults);
    // Written behind the store's back, so the order it already holds stays as it was.
    defaults.set(keyKey, "rating");
    EXPECT_EQ(store.order().key, GridSortKey::name);
}

}  // namespace
}  // namespace quillmarsh

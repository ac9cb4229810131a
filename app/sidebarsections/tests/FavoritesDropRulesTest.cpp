#include <gtest/gtest.h>

#include <thread>

#include "app/sidebarsections/FavoritesDropRules.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

FavoritesDragPayload dropTestPayload(std::optional<std::string> text, std::vector<URL> urls = {}) {
    FavoritesDragPayload payload;
    payload.plainString = std::move(text);
    payload.urls = std::move(urls);
    return payload;
}

TEST(FavoritesDropRulesTest, SlotAndCatcherIndexes) {
    EXPECT_EQ(FavoritesDropSlot::row(3, 40).targetIndex(20), 3) << "exactly half: before";
    EXPECT_EQ(FavoritesDropSlot::row(3, 40).targetIndex(21), 4);
    EXPECT_EQ(FavoritesDropSlot::row(3, 0).targetIndex(30), 3) << "not measured yet";
    EXPECT_EQ(FavoritesDropSlot::fixed(7).targetIndex(100), 7);

    const std::vector<FavoritesCatcherRow> rows{{0, 0, 40}, {1, 40, 40}, {2, 80, 40}};
    EXPECT_EQ(catcherInsertionIndex(rows, 3, 10), 0);
    EXPECT_EQ(catcherInsertionIndex(rows, 3, 20), 1) << "on the middle: the next row";
    EXPECT_EQ(catcherInsertionIndex(rows, 3, 99), 2);
    EXPECT_EQ(catcherInsertionIndex(rows, 3, 100), 3);
    EXPECT_EQ(catcherInsertionIndex({}, 5, 0), 5);
}

TEST(FavoritesDropRulesTest, WhichDragsAreTaken) {
    const URL file = URL::fileURL("/photos/Trip");
    const URL web = *URL::fromString("https://example.org/a");
    struct Case {
        const char* name;
        FavoritesDragPayload payload;
        bool withReorder, withoutReorder, catcher;
    };
    FavoritesDragPayload withProvider;
    withProvider.fileURLProviders.push_back([](auto) {});
    FavoritesDragPayload withText;
    withText.textProviders.push_back([](auto) {});
    const Case cases[] = {
        {"favourite", dropTestPayload("mgfolder:2"), true, false, false},
        {"favourite with a file", dropTestPayload("mgfolder:2", {file}), true, false, false},
        {"files", dropTestPayload(std::nullopt, {file}), true, true, true},
        {"web links", dropTestPayload(std::nullopt, {web}), false, false, false},
        {"web links and text", dropTestPayload("hello", {web}), false, false, false},
        {"file provider", withProvider, true, true, false},
        {"text provider", withText, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateFavoritesDrop(c.payload, true), c.withReorder) << c.name;
        EXPECT_EQ(validateFavoritesDrop(c.payload, false), c.withoutReorder) << c.name;
        EXPECT_EQ(catcherAccepts(c.payload), c.catcher) << c.name;
    }
}

TEST(FavoritesDropRulesTest, DropsReorderOrAddFiles) {
    std::vector<std::pair<int, int>> moves;
    std::vector<std::pair<std::vector<URL>, int>> added;
    const FavoritesPerform perform = [&](std::vector<URL> urls, int index) {
        added.emplace_back(std::move(urls), index);
    };
    const FavoritesReorder reorder = [&](int from, int to) { moves.emplace_back(from, to); };
    EXPECT_TRUE(performFavoritesDrop(dropTestPayload("mgfolder:2"), 5, perform, reorder));
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 5}}));
    for (const char* refused : {"mgfolder:", "mgfolder:x", "mgfolder:2a"})
        EXPECT_FALSE(performFavoritesDrop(dropTestPayload(refused), 1, perform, reorder)) << refused;
    EXPECT_FALSE(performFavoritesDrop(dropTestPayload("mgfolder:2"), 1, perform, std::nullopt));
    EXPECT_FALSE(performCatcherDrop(dropTestPayload("mgfolder:1", {URL::fileURL("/a")}), 0, perform));

    const std::vector<URL> files{URL::fileURL("/a"), *URL::fromString("https://x.org/"),
                                 URL::fileURL("/b")};
    EXPECT_TRUE(performFavoritesDrop(dropTestPayload(std::nullopt, files), 1, perform, std::nullopt));
    EXPECT_TRUE(performCatcherDrop(dropTestPayload(std::nullopt, files), 4, perform));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].first, (std::vector<URL>{URL::fileURL("/a"), URL::fileURL("/b")}));
    EXPECT_EQ(added[1].second, 4);
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_FALSE(performFavoritesDrop(dropTestPayload(std::nullopt), 0, perform, reorder));
}

TEST(FavoritesDropRulesTest, ProviderLoadsJoinInProviderOrder) {
    platform::testing::TestTimeScope time;
    std::vector<std::pair<std::vector<URL>, int>> added;
    const FavoritesPerform perform = [&](std::vector<URL> urls, int index) {
        added.emplace_back(std::move(urls), index);
    };
    std::vector<std::function<void(std::optional<URL>)>> pending;
    FavoritesDragPayload payload;
    for (int i = 0; i < 3; ++i)
        payload.fileURLProviders.push_back([&](auto done) { pending.push_back(std::move(done)); });
    EXPECT_TRUE(performFavoritesDrop(payload, 2, perform, std::nullopt)) << "taken at once";
    ASSERT_EQ(pending.size(), 3u);
    std::thread late([&] { pending[0](URL::fileURL("/first")); });
    pending[2](URL::fileURL("/third"));
    pending[1](std::nullopt);
    late.join();
    EXPECT_TRUE(added.empty()) << "the result waits for the main queue";
    time.runUntilIdle();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, (std::vector<URL>{URL::fileURL("/first"), URL::fileURL("/third")}));
    EXPECT_EQ(added[0].second, 2);

    pending.clear();
    EXPECT_TRUE(performFavoritesDrop(payload, 0, perform, std::nullopt));
    for (auto& done : pending) done(std::nullopt);
    time.runUntilIdle();
    EXPECT_EQ(added.size(), 1u) << "all failed: nothing added, the drop still taken";

    std::vector<std::pair<int, int>> moves;
    FavoritesDragPayload text;
    text.textProviders.push_back([](auto done) { done(std::string("mgfolder:4")); });
    EXPECT_TRUE(performFavoritesDrop(text, 1, perform,
                                     FavoritesReorder([&](int a, int b) { moves.emplace_back(a, b); })));
    time.runUntilIdle();
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{4, 1}}));
}

}  // namespace
}  // namespace quillmarsh

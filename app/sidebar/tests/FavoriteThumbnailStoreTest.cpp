#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/sidebar/FavoriteThumbnailStore.hpp"

namespace {

using platform::URL;
using quillmarsh::FavoriteThumbnailStore;

TEST(FavoriteThumbnailStoreSizes, TakesTheLookupsAnswersForIndexedFavouritesOnly) {
    auto store = std::make_shared<FavoriteThumbnailStore>();
    const URL a = URL::fileURL("/photos/a"), b = URL::fileURL("/photos/b"),
              unindexed = URL::fileURL("/photos/c");
    store->requestPreviews({a, URL::fileURL("/photos/./b")}, false);

    store->refreshSizes({a, b});  // no lookup installed: nothing to ask
    store->queue().sync([] {});
    EXPECT_FALSE(store->sizeTotals(a));

    auto asked = std::make_shared<std::set<std::string>>();
    FavoriteThumbnailStore::setFolderSizeLookup(
        [asked](const URL& folder) -> std::optional<FavoriteThumbnailStore::SizeTotals> {
            asked->insert(folder.path());
            if (folder.path() == "/photos/a") return FavoriteThumbnailStore::SizeTotals{12, 3400};
            return std::nullopt;
        });
    store->refreshSizes({a, b, unindexed});
    store->queue().sync([] {});
    FavoriteThumbnailStore::setFolderSizeLookup({});

    EXPECT_EQ(store->sizeTotals(a), (FavoriteThumbnailStore::SizeTotals{12, 3400}));
    EXPECT_FALSE(store->sizeTotals(b));
    EXPECT_FALSE(store->sizeTotals(unindexed));
    EXPECT_EQ(*asked, (std::set<std::string>{"/photos/a", "/photos/b"}));
}

}  // namespace

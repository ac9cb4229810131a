/*
 * Checks two ways of telling grid lists apart. The identity says whether two lists show the same
 * content, whichever pass built them, while the generation counter says whether a finished pass is
 * still the latest one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/folders/GridList.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

BrowserItem image(const std::string& path) {
    return BrowserItem::image(testing::imageFile(path));
}
BrowserItem folder(const std::string& path) {
    return BrowserItem::folder(URL::fileURL(path, true));
}

// Identity depends on the items, their order and kind, the sections and the signature, but not on
// the generation number passed first.
TEST(GridList, IdentityChangesWithAnyPartOfTheList) {
    const std::vector<BrowserItem> base{folder("/p/f"), image("/p/a.jpg"), image("/p/b.jpg")};
    const auto reference = GridList::make(1, base, {});
    // Folders are items but not images, so three items give a count of two.
    EXPECT_EQ(reference.imageCount, 2);
    EXPECT_EQ(reference.items.size(), 3u);
    struct Case {
        const char* name;
        GridList list;
        bool sameIdentity;
    };
    // Each case differs from the reference in one respect, so a failure points to the input that
    // was ignored or wrongly included.
    const Case cases[] = {
        {"the same list again", GridList::make(1, base, {}), true},
        {"another generation, same list", GridList::make(7, base, {}), true},
        {"another order",
         GridList::make(1, {folder("/p/f"), image("/p/b.jpg"), image("/p/a.jpg")}, {}), false},
        {"an item less", GridList::make(1, {folder("/p/f"), image("/p/a.jpg")}, {}), false},
        {"a folder for an image of the same path",
         GridList::make(1, {folder("/p/f"), image("/p/a.jpg"), folder("/p/b.jpg")}, {}), false},
        {"grouped", GridList::make(1, base, {GridSection{"2024", 3}}), false},
        {"a prepared listing's signature", GridList::make(1, base, {}, 42), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.list.identity == reference.identity, c.sameIdentity) << c.name;
    }
    // The signature's value matters, not just its presence.
    EXPECT_NE(GridList::make(1, base, {}, 42).identity, GridList::make(1, base, {}, 43).identity);
}

// Beginning a pass outdates the one before it, even if that one has not finished.
TEST(GridList, OnlyTheLatestPassIsCurrent) {
    GridListGenerations generations;
    EXPECT_EQ(generations.current(), 0);
    const auto first = generations.begin();
    EXPECT_TRUE(generations.isCurrent(first));
    const auto second = generations.begin();
    EXPECT_GT(second, first);
    EXPECT_FALSE(generations.isCurrent(first)) << "a newer pass makes the older result stale";
    EXPECT_TRUE(generations.isCurrent(second));
}

}  // namespace
}  // namespace quillmarsh

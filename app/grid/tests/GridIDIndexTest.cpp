/*
 * Checks an index that finds the position of an identifier in a list through a hash and an
 * equality callback supplied by the caller. A small wrapper keeps the texts next to the index and
 * can force all hashes to be equal, so the same cases run with and without collisions. Fixed cases
 * come first, then a shrinking list, then a comparison with standard maps on random lists. The
 * last test looks at the grid and its lookups, which resolve a repeated identifier in opposite
 * ways.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/browser/tests/TestImageFile.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridIDIndex.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Duplicates = GridIDIndex::Duplicates;

// An index over a list of texts, hashed as given or all to one value.
struct IndexedList {
    // By default keys get the index's own hash. Passing true makes them all collide, which leaves
    // the equality callback to tell them apart.
    explicit IndexedList(bool colliding = false) : collide(colliding) {}

    bool collide;
    std::vector<std::string> keys;
    // Gives back positions, not texts, so it has meaning only together with the keys it was last
    // rebuilt from.
    GridIDIndex index;

    // Used for building and for finding alike. If the two sides hashed differently, a key in the
    // list would not be found.
    std::uint64_t hashOf(const std::string& key) const {
        return collide ? 42 : GridIDIndex::hash(key);
    }
    // The keys are stored before the index is rebuilt, because both callbacks read them by
    // position from the member while the rebuild runs.
    void rebuild(std::vector<std::string> list, Duplicates duplicates) {
        keys = std::move(list);
        index.rebuild(
            keys.size(), duplicates, [&](std::size_t i) { return hashOf(keys[i]); },
            [&](std::size_t a, std::size_t b) { return keys[a] == keys[b]; });
    }
    // A position beyond the list is reported as a failure, and the bounds test that follows keeps
    // the callback from reading past the end while reporting it.
    std::optional<std::size_t> find(const std::string& key) const {
        return index.find(hashOf(key), [&](std::size_t i) {
            EXPECT_LT(i, keys.size()) << "a position outside the list";
            return i < keys.size() && keys[i] == key;
        });
    }
};

TEST(GridIDIndex, FindsEachKeyAndKeepsTheFirstOrLastOfARepeatedOne) {
    struct Case {
        std::vector<std::string> keys;
        Duplicates duplicates;
        std::string key;
        std::optional<std::size_t> found;
    };
    const std::vector<std::string> abc{"a", "b", "c"};
    // "x" stands at 0, 2 and 4, so keeping the first gives 0 and keeping the last gives 4, while
    // "z" is at 3.
    const std::vector<std::string> repeated{"x", "y", "x", "z", "x"};
    const std::vector<Case> cases{
        {abc, Duplicates::keepFirst, "a", 0},
        {abc, Duplicates::keepFirst, "c", 2},
        {abc, Duplicates::keepFirst, "d", std::nullopt},
        {abc, Duplicates::keepFirst, "", std::nullopt},
        {{"", "a"}, Duplicates::keepFirst, "", 0},
        {repeated, Duplicates::keepFirst, "x", 0},
        {repeated, Duplicates::keepLast, "x", 4},
        {repeated, Duplicates::keepLast, "z", 3},
        {{}, Duplicates::keepFirst, "a", std::nullopt},
    };
    // The second pass gives all keys one hash. An index that trusted the hash alone would then
    // find "d" in a list that does not hold it.
    for (const bool collide : {false, true})
        for (const Case& c : cases) {
            IndexedList list(collide);
            list.rebuild(c.keys, c.duplicates);
            EXPECT_EQ(list.find(c.key), c.found) << c.key << (collide ? " (colliding)" : "");
            // A list has repeats when it has fewer distinct texts than entries: x, y, x, z, x has
            // 3 of 5. Equal hashes of different texts must not count, which the colliding pass
            // checks.
            EXPECT_EQ(list.index.hasRepeats(),
                      std::set<std::string>(c.keys.begin(), c.keys.end()).size() < c.keys.size());
        }
}

// The same index shrinks from five entries to two and then to none. A leftover entry would show up
// as a wrong answer or as a position outside the list.
TEST(GridIDIndex, ARebuildForgetsTheLongerListBefore) {
    for (const bool collide : {false, true}) {
        IndexedList list(collide);
        list.rebuild({"a", "b", "c", "d", "e"}, Duplicates::keepLast);
        // Both remaining keys change places, "e" from 4 to 0 and "a" from 0 to 1, so an old
        // position cannot pass for the new one.
        list.rebuild({"e", "a"}, Duplicates::keepLast);
        EXPECT_EQ(list.index.size(), 2u);
        EXPECT_EQ(list.find("e"), 0u);
        EXPECT_EQ(list.find("a"), 1u);
        EXPECT_EQ(list.find("c"), std::nullopt);
        list.rebuild({}, Duplicates::keepLast);
        EXPECT_EQ(list.find("e"), std::nullopt);
    }
}

TEST(GridIDIndex, AgreesWithAHashMapOnRandomListsWithRepeats) {
    // A fixed seed gives the same lists on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Both indexes live through all rounds, so they are rebuilt over lists that grow and shrink at
    // random.
    IndexedList first, last;
    for (int round = 0; round < 20; ++round) {
        const int size = static_cast<int>(random() % 3000);
        std::vector<std::string> keys;
        // Drawing as many keys as there are entries from size + 1 possible numbers leaves some
        // repeated and others missing, so both found and unknown keys get tested.
        for (int i = 0; i < size; ++i)
            keys.push_back("image-/p/" + std::to_string(random() % (size + 1)));
        std::unordered_map<std::string, std::size_t> firstMap, lastMap;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // emplace leaves an existing entry alone and so keeps the first position, while the
            // assignment below overwrites it and keeps the last.
            firstMap.emplace(keys[i], i);
            lastMap[keys[i]] = i;
        }
        first.rebuild(keys, Duplicates::keepFirst);
        last.rebuild(keys, Duplicates::keepLast);
        // Runs up to and including size, which covers each number that could have been drawn,
        // present or not.
        for (int k = 0; k <= size; ++k) {
            const std::string key = "image-/p/" + std::to_string(k);
            const auto inFirst = firstMap.find(key);
            const auto inLast = lastMap.find(key);
            EXPECT_EQ(first.find(key), inFirst == firstMap.end()
                                           ? std::nullopt
                                           : std::optional<std::size_t>(inFirst->second));
            EXPECT_EQ(last.find(key), inLast == lastMap.end()
                                          ? std::nullopt
                                          : std::optional<std::size_t>(inLast->second));
        }
    }
}

// The grid keeps the later of two cells of one identifier, the lookups the
// earlier browser item; a folder and an image of one path stay apart.
TEST(GridIDIndex, EachOwnerKeepsTheRepeatedIdentifierItAlwaysKept) {
    platform::testing::TestTimeScope time;
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    // "a" fills cells 0 and 2, and the grid answers with 2.
    grid.setItems({testing::image("a"), testing::image("b"), testing::image("a")});
    EXPECT_EQ(grid.indexOf("image-/p/a"), 2);
    EXPECT_EQ(grid.indexOf("image-/p/b"), 1);
    EXPECT_EQ(grid.indexOf("image-/p/c"), -1);
    grid.setItems({testing::image("b")});
    EXPECT_EQ(grid.indexOf("image-/p/a"), -1);
    EXPECT_FALSE(grid.hasItemID("image-/p/a"));

    GridLookups lookups(grid, {});
    // Before a listing has begun there is nothing to find, and the answer is null.
    EXPECT_EQ(lookups.listedItem("image-/p/a.jpg"), nullptr);
    auto first = testing::imageFile("/p/a.jpg");
    auto second = testing::imageFile("/p/a.jpg");
    // Makes the two images of one path differ in content, though they share an identifier.
    second.hasMask = !first.hasMask;
    // The lookups answer with pointers into this vector, so it has to stay alive and unchanged
    // while they are asked. The expected results are addresses, which tells the first image from
    // the second.
    const std::vector<BrowserItem> listing{
        BrowserItem::image(first), BrowserItem::folder(platform::URL::fileURL("/p/a.jpg", true)),
        BrowserItem::image(second)};
    lookups.beginListing(listing);
    const struct {
        std::string id;
        const BrowserItem* found;
    } cases[]{
        {"image-/p/a.jpg", &listing[0]},
        {"folder-/p/a.jpg", &listing[1]},
        {"/p/a.jpg", nullptr},
        {"image-/p/b.jpg", nullptr},
        {"image-", nullptr},
        {"folder-/p/a.jp", nullptr},
    };
    // Identifiers must match whole: a path without its prefix, a prefix alone and a path one
    // letter short all find nothing.
    for (const auto& c : cases) EXPECT_EQ(lookups.listedItem(c.id), c.found) << c.id;
}

}  // namespace
}  // namespace quillmarsh

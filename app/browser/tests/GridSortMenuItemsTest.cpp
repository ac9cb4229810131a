/*
 * Drives the sort menu the way a user would: it lists the entries, chooses one by identifier and
 * looks at the checkmarks, the store and the defaults. The menu items act on a sort store, which
 * in turn writes to a defaults file in a scratch folder. Entries are fetched anew for each look,
 * so checkmarks reflect the store's current order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/GridSortMenuItems.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

class GridSortMenuItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }

    // The identifiers of the checked entries, top to bottom.
    std::vector<std::string> checked() const {
        std::vector<std::string> result;
        for (const GridSortMenuEntry& entry : items.entries())
            if (entry.checked) result.push_back(entry.identifier);
        return result;
    }
    void choose(const std::string& identifier) {
        for (const GridSortMenuEntry& entry : items.entries())
            if (entry.kind != GridSortMenuEntry::Kind::separator &&
                entry.identifier == identifier) {
                // Returns right after choosing, because the list being walked was made before the
                // change.
                items.choose(entry);
                return;
            }
        // Marks the test as failed but leaves only this helper; the calling test carries on.
        FAIL() << "no entry " << identifier;
    }
    std::size_t writes() const { return writeCount; }

    std::filesystem::path file = platform::testing::makeScratchFolder("sortmenu") / "d.json";
    platform::UserDefaults defaults{file};
    GridSortStore store{defaults};
    GridSortMenuItems items{store};
    // Declared before the subscription, whose callback increments it. The members above also build
    // on one another, so their order matters.
    std::size_t writeCount = 0;
    platform::Subscription watch =
        defaults.observe(BrowserDefaults::sortFoldersFirst.key(),
                         [this](const std::optional<platform::Value>&) { ++writeCount; });
};

TEST_F(GridSortMenuItemsTest, ListsTheEntriesInMenuOrderWithFirstLaunchCheckmarks) {
    const std::vector<GridSortMenuEntry> entries = items.entries();
    std::vector<std::string> labels;
    for (const GridSortMenuEntry& entry : entries) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Capture Date", "Date Modified",
                                                "File Size", "Rating", "Color Label", "Kind", "",
                                                "Ascending", "Descending", "", "Folders First"}));
    // The entry labelled Kind is identified by its raw key, not by its label.
    EXPECT_EQ(entries[6].identifier, "fileType");
    EXPECT_EQ(checked(), (std::vector<std::string>{"name", "Ascending", "Folders First"}));
}

TEST_F(GridSortMenuItemsTest, KeysReverseOrTakeTheirOwnDirectionAndKeepFoldersFirst) {
    // Switched off first, so the false in each later order shows that choosing a key leaves it
    // alone.
    choose("Folders First");
    choose("dateModified");
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::dateModified, false, false}));
    choose("dateModified");
    EXPECT_EQ(checked(), (std::vector<std::string>{"dateModified", "Ascending"}));
    choose("dateModified");
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::dateModified, false, false}));

    // Rating goes descending, then ascending. The later step from ascending fileType to descending
    // fileSize shows that the direction is not carried over.
    choose("rating");
    choose("rating");  // rating ascending
    choose("fileType");
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::fileType, true, false}));
    choose("fileSize");
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::fileSize, false, false}));
    EXPECT_EQ(defaults.stringForKey(BrowserDefaults::sortKey.key()), "fileSize");
}

TEST_F(GridSortMenuItemsTest, DirectionItemsSetTheirDirectionAndFoldersFirstSwitches) {
    const auto before = store.order();
    choose("Ascending");
    EXPECT_EQ(store.order(), before);
    EXPECT_FALSE(defaults.object(BrowserDefaults::sortAscending.key()).has_value())
        << "choosing the direction that is on wrote the defaults";
    choose("Descending");
    EXPECT_EQ(checked(), (std::vector<std::string>{"name", "Descending", "Folders First"}));

    // Counts from here, since earlier choices may already have written this key. Each of the two
    // switches must add one write.
    const std::size_t writesBefore = writes();
    choose("Folders First");
    EXPECT_FALSE(store.order().foldersFirst);
    choose("Folders First");
    EXPECT_TRUE(store.order().foldersFirst);
    EXPECT_EQ(writes(), writesBefore + 2);
}

}  // namespace
}  // namespace quillmarsh

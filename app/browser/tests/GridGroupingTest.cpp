/*
 * Checks how the grid's grouping choice travels between its enum value, its raw string in the user
 * defaults, its translated title and the look of its menu. The raw string is what gets stored, so
 * reading it back has to cope with absent, unknown and wrongly typed values, which end as no
 * grouping. Titles go through the language table, so the fixture resets that shared state before
 * and after each test.
 */
#include <gtest/gtest.h>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/GridGrouping.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

class GridGroupingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
    }
    void TearDown() override { platform::L10n::resetForTesting(); }

    platform::UserDefaults defaults{platform::testing::makeScratchFolder("grouping") /
                                    "defaults.json"};
};

TEST_F(GridGroupingTest, TableGivesMenuOrderRawValuesAndTitles) {
    // Stops the test on a wrong count, because the loop below indexes positions 0 to 3.
    ASSERT_EQ(gridGroupings.size(), 4u);
    const GridGrouping order[] = {GridGrouping::none, GridGrouping::folder, GridGrouping::edited,
                                  GridGrouping::dateReceived};
    const char* titles[] = {"None", "By folder", "Edited", "Date received"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gridGroupings[i].grouping, order[i]);
        EXPECT_EQ(gridGroupingFromRawValue(rawValue(order[i])), order[i]);
        EXPECT_EQ(title(order[i]), titles[i]);
    }
    EXPECT_EQ(rawValue(GridGrouping::dateReceived), "dateReceived");
    // Raw values match case exactly: one capital letter is enough to find nothing.
    EXPECT_EQ(gridGroupingFromRawValue("DateReceived"), std::nullopt);
}

TEST_F(GridGroupingTest, TitleFollowsTheLanguageTable) {
    platform::L10n::registerTable("it", {{"By folder", "Per cartella"}});
    platform::L10n::setLanguage("it");
    EXPECT_EQ(title(GridGrouping::folder), "Per cartella");
    // The Italian table has no entry for this title, so the English text, which doubles as the
    // lookup key, comes back.
    EXPECT_EQ(title(GridGrouping::edited), "Edited");
}

TEST_F(GridGroupingTest, StoredChoiceFallsBackToNone) {
    const std::string key = BrowserDefaults::gridGrouping.key();
    EXPECT_EQ(storedGridGrouping(defaults), GridGrouping::none);  // absent
    EXPECT_EQ(gridGroupingFromRawValue(BrowserDefaults::gridGrouping.defaultValue),
              GridGrouping::none);

    struct Case {
        platform::Value stored;
        GridGrouping expected;
    };
    // The integer 2 is the table position of edited, yet it reads as none: a number is not taken
    // as an index.
    const Case cases[] = {
        {platform::Value("edited"), GridGrouping::edited},
        {platform::Value("folder"), GridGrouping::folder},
        {platform::Value("byDay"), GridGrouping::none},
        {platform::Value(""), GridGrouping::none},
        {platform::Value("\xff\xfe"), GridGrouping::none},
        {platform::Value(2), GridGrouping::none},
        {platform::Value(true), GridGrouping::none},
    };
    for (const auto& c : cases) {
        defaults.set(key, c.stored);
        EXPECT_EQ(storedGridGrouping(defaults), c.expected);
    }

    storeGridGrouping(GridGrouping::dateReceived, defaults);
    EXPECT_EQ(defaults.stringForKey(key), "dateReceived");
    EXPECT_EQ(storedGridGrouping(defaults), GridGrouping::dateReceived);
}

TEST_F(GridGroupingTest, MenuAppearanceNamesTheCurrentGrouping) {
    const auto dated = gridGroupMenuAppearance(GridGrouping::dateReceived);
    // The help text joins a fixed phrase and the title of the grouping passed in.
    EXPECT_EQ(dated.helpText, "Group the grid into sections \u2014 Date received");
    EXPECT_TRUE(dated.tintedWithAccent);
    EXPECT_EQ(dated.label, "Group");

    const auto none = gridGroupMenuAppearance(GridGrouping::none);
    EXPECT_EQ(none.helpText, "Group the grid into sections \u2014 None");
    EXPECT_FALSE(none.tintedWithAccent);
}

}  // namespace
}  // namespace quillmarsh

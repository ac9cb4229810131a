#include <gtest/gtest.h>

#include "library-kit/BTAssetSearchFields.hpp"

namespace librarykit {
namespace {

TEST(BTAssetSearchFields, MakeKeepsPairedTagsAndEachNameOnce) {
    const auto fields = BTAssetSearchFields::make(
        {"beach", "sea", "sky"}, {0.9, 0.8}, "bar", 2, 1, "studio",
        std::vector<std::string>{" Élodie ", "élodie", "", "  ", "Anna", "ÉLODIE"});
    EXPECT_EQ(fields.tags, (std::vector<std::string>{"beach", "sea"}));
    EXPECT_EQ(fields.peopleNames, (std::vector<std::string>{"Élodie", "Anna"}));
    EXPECT_EQ(fields.visionDevice, "studio");
    EXPECT_FALSE(BTAssetSearchFields::make({}, {}, "", 0, 0, "", std::nullopt).peopleNames);

    BTAssetSearchFields raw{{"a", "b"}, {0.5}, "", 0, 0, "", {}};
    EXPECT_EQ(raw.labeledScores(), (std::vector<std::pair<std::string, double>>{{"a", 0.5}}));
}

}  // namespace
}  // namespace librarykit

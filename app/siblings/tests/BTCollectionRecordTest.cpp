/*
 * Checks, with no cloud call, how set paths are joined into one string and how member record names
 * become UUIDs again.
 */
#include <gtest/gtest.h>

#include "app/siblings/BTCollectionRecord.hpp"

namespace quillmarsh {
namespace {

TEST(BTCollectionRecordTest, EncodesSetPathsWithDivisionSlashes) {
    EXPECT_EQ(BTCollectionRecord::encodeSetPath({}), "");
    EXPECT_EQ(BTCollectionRecord::encodeSetPath({"Trips", "2023"}), "Trips/2023");
    // A slash inside a name turns into U+2215, so the plain slashes left are separators and this
    // path still has two parts.
    EXPECT_EQ(BTCollectionRecord::encodeSetPath({"A/B", "C"}), "A\u2215B/C");
}

TEST(BTCollectionRecordTest, MemberUUIDsSkipOtherRecordNamesAndKeepRepeats) {
    const auto id = platform::UUID::random();
    const std::string text = uppercaseUUIDString(id);
    BTCollectionRecord::Assembled c;
    c.memberAssetIDs = {"asset-" + text, "photo-" + text, "asset-not-a-uuid",
                        "asset-" + id.string(), text};
    // The first and fourth names give the same UUID and both stay; a wrong prefix, an unreadable
    // UUID or a missing prefix drops the name.
    EXPECT_EQ(c.memberUUIDs(), (std::vector<platform::UUID>{id, id}));
    EXPECT_EQ(platform::UUID::parse(text), id);
    EXPECT_FALSE(platform::UUID::parse(text.substr(1)));
    EXPECT_FALSE(platform::UUID::parse("zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"));
}

}  // namespace
}  // namespace quillmarsh

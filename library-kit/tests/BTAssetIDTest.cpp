/*
 * Checks the conversion between IDs and cloud record names in both directions. A name is a fixed
 * lower-case prefix followed by one UUID, two UUIDs, a UUID with a chunk number, or free text.
 * Builders write UUIDs in upper case while parsers take either case, so a name may change when
 * parsed and rebuilt. Parsers give an empty optional for a name that does not fit.
 */
#include <gtest/gtest.h>

#include "library-kit/BTAssetID.hpp"

namespace librarykit {
namespace {

const std::string kNameUpper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// The same ID as the constant above in lower case, so both must parse to one value.
const std::string kNameLower = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kNameOther = "FFFFFFFF-0000-4000-8000-000000000001";
const platform::UUID kNameID = *platform::UUID::parse(kNameUpper);
const platform::UUID kNameOtherID = *platform::UUID::parse(kNameOther);

TEST(BTAssetID, UUIDNamesParseEitherCaseAndBuildUpperCase) {
    EXPECT_EQ(BTAssetID::assetRecordName(kNameID), "asset-" + kNameUpper);
    EXPECT_EQ(BTAssetID::assetUUID("asset-" + kNameLower), kNameID);
    // Parsing and rebuilding does not restore a lower-case name, so such names have to be compared
    // by ID and not as text.
    EXPECT_NE(BTAssetID::assetRecordName(*BTAssetID::assetUUID("asset-" + kNameLower)),
              "asset-" + kNameLower);
    struct Case {
        std::string name;
        // A plain function pointer lets one table run several parsers that share this signature.
        std::optional<platform::UUID> (*parse)(std::string_view);
        bool parses;
    };
    // Prefixes are case-sensitive and the UUID must fill the rest of the name exactly, without a
    // trailing blank. A prefix of another kind is refused even when its UUID is valid.
    const Case cases[] = {
        {"Asset-" + kNameUpper, &BTAssetID::assetUUID, false},
        {"asset-" + kNameUpper + " ", &BTAssetID::assetUUID, false},
        {"asset-", &BTAssetID::assetUUID, false},
        {"folder-" + kNameUpper, &BTAssetID::assetUUID, false},
        {"proxy-" + kNameUpper, &BTAssetID::assetUUID, false},
        {"folder-" + kNameUpper, &BTAssetID::folderUUID, true},
        {"proxy-" + kNameLower, &BTAssetID::proxyUUID, true},
        {"history-" + kNameUpper, &BTAssetID::historyUUID, true},
        {"orig-" + kNameUpper, &BTAssetID::originalPayloadUUID, true},
        {"origreq-" + kNameUpper + "-" + kNameOther, &BTAssetID::originalPayloadUUID, false},
        {"history-" + kNameUpper.substr(1), &BTAssetID::historyUUID, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.name).has_value(), c.parses) << c.name;
    EXPECT_EQ(BTAssetID::historyRecordName(kNameID), "history-" + kNameUpper);
    EXPECT_EQ(BTAssetID::originalPayloadRecordName(kNameID), "orig-" + kNameUpper);
}

TEST(BTAssetID, OriginalRequestNamesNeedTheHyphenAtOffset36) {
    // A UUID text is 36 characters long, so after the prefix the hyphen stands at offset 36 and
    // the second ID starts at 37.
    const auto name = BTAssetID::originalRequestRecordName(kNameID, kNameOtherID);
    EXPECT_EQ(name, "origreq-" + kNameUpper + "-" + kNameOther);
    EXPECT_EQ(BTAssetID::originalRequestIDs(name), std::pair(kNameID, kNameOtherID));
    EXPECT_EQ(BTAssetID::originalRequestIDs("origreq-" + kNameLower + "-" + kNameOther),
              std::pair(kNameID, kNameOtherID));
    // In turn: no separator, one character too many, the wrong separator, another kind's prefix,
    // and a second ID of the right length whose last character is not a hex digit.
    for (const std::string& bad :
         {"origreq-" + kNameUpper + kNameOther, "origreq-" + kNameUpper + "-" + kNameOther + "0",
          "origreq-" + kNameUpper + "_" + kNameOther, "orig-" + kNameUpper,
          "origreq-" + kNameUpper + "-" + kNameOther.substr(0, 35) + "G"})
        EXPECT_FALSE(BTAssetID::originalRequestIDs(bad)) << bad;
}

TEST(BTAssetID, CollectionChunksAndGalleryIdentifiers) {
    const std::string bare = "collection-" + kNameUpper;
    // The first chunk carries no suffix, and a negative number is treated like 0. Suffixes start
    // at 1.
    EXPECT_EQ(BTAssetID::collectionRecordName(kNameID, 0), bare);
    EXPECT_EQ(BTAssetID::collectionRecordName(kNameID, -2), bare);
    EXPECT_EQ(BTAssetID::collectionRecordName(kNameID, 3), bare + "-3");
    struct Case {
        std::string name;
        std::optional<std::int64_t> chunk;
    };
    // "-0" is refused because the bare name already stands for chunk 0, which leaves one spelling
    // for it. A plus sign is accepted, so "-+7" reads as 7. The twenty nines exceed the 64-bit
    // range and give no value instead of wrapping round.
    const Case cases[] = {
        {bare, 0},
        {bare + "-12", 12},
        {"collection-" + kNameLower + "-1", 1},
        {bare + "-+7", 7},
        {bare + "-0", {}},
        {bare + "-", {}},
        {bare + "-a", {}},
        {bare + "-3x", {}},
        {bare + "_3", {}},
        {bare + "--2", {}},
        {bare + "-99999999999999999999", {}},
        {"collection-" + kNameUpper.substr(0, 35), {}},
    };
    for (const auto& c : cases) {
        const auto parsed = BTAssetID::collectionChunk(c.name);
        EXPECT_EQ(parsed ? std::optional(parsed->second) : std::nullopt, c.chunk) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->first, kNameID);
        }
    }

    // Gallery IDs are free text: blanks, slashes and non-ASCII letters pass unchanged. Reading
    // back needs at least one character after the prefix.
    EXPECT_EQ(BTAssetID::galleryRecordName("Trip 2024/ä"), "gallery-Trip 2024/ä");
    EXPECT_EQ(BTAssetID::galleryID("gallery-abc"), "abc");
    EXPECT_FALSE(BTAssetID::galleryID("gallery-"));
    EXPECT_FALSE(BTAssetID::galleryID("Gallery-abc"));
}

}  // namespace
}  // namespace librarykit

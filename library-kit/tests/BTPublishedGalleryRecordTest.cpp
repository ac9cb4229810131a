/*
 * Checks the record of a published gallery and the match built from it. Reading takes the
 * gallery's identifier from the record name and tolerates fields of the wrong type, and writing
 * removes optional values that are gone. match condenses the source lists into sets of asset IDs,
 * names and paths, formUnion merges the sets of several galleries, and covers then tells whether a
 * given photo is among them.
 */
#include <gtest/gtest.h>

#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::List;
using platform::cloud::Record;
using testing::kZone;

const Date kGalleryNow = Date::fromUnixTime(1'800'000'000);

TEST(BTPublishedGalleryRecord, ReadTable) {
    // The prefix alone is refused because the identifier would be empty. The prefix must also
    // match in letter case, as "Gallery-g" shows below.
    EXPECT_FALSE(BTPublishedGalleryRecord::read(Record("BTPublishedGallery", {"gallery-", kZone}),
                                                kGalleryNow));
    EXPECT_FALSE(
        BTPublishedGalleryRecord::read(Record("BTAsset", {"gallery-g", kZone}), kGalleryNow));
    EXPECT_FALSE(BTPublishedGalleryRecord::read(Record("BTPublishedGallery", {"Gallery-g", kZone}),
                                                kGalleryNow));

    // The identifier is whatever follows the prefix, spaces included, and need not be a UUID. It
    // also beats the galleryID field, which says "other".
    Record record("BTPublishedGallery", {"gallery-Trip 2024", kZone});
    record.set("galleryID", std::string("other"));
    // Wrong types do not make the record unreadable. A lone string becomes a list of one, a number
    // in place of a list gives an empty list, 2.9 is cut to 2, and a number as zoneName reads as
    // absent.
    record.set("photoRecordNames", std::string("Photo-1"));
    record.set("sourcePaths", std::int64_t{4});
    record.set("sourceNames", List{std::vector<std::string>{"a", "b"}});
    record.set("photoCount", 2.9);
    record.set("zoneName", std::int64_t{1});
    const auto read = BTPublishedGalleryRecord::read(record, kGalleryNow);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->galleryID, "Trip 2024");
    EXPECT_EQ(read->photoRecordNames, (std::vector<std::string>{"Photo-1"}));
    EXPECT_TRUE(read->sourcePaths.empty());
    EXPECT_EQ(read->sourceNames.size(), 2u);
    EXPECT_EQ(read->photoCount, 2);
    EXPECT_EQ(read->createdAt, kGalleryNow);
    EXPECT_FALSE(read->zoneName);
    EXPECT_EQ(read->schemaVersion, 1);
}

TEST(BTPublishedGalleryRecord, WriteRoundTripsAndRemovesAbsentOptionals) {
    BTPublishedGalleryRecord gallery;
    gallery.galleryID = "G1";
    gallery.title = "Summer";
    gallery.createdAt = Date::fromUnixTime(5);
    gallery.zoneName = "gallery-zone";
    gallery.linkAccess = "anyoneWithLink";
    gallery.sourcePaths = {"/p/a.jpg"};
    gallery.photoRecordNames = {};
    auto record = gallery.makeRecord(kZone);
    EXPECT_EQ(record.recordID().recordName, "gallery-G1");
    EXPECT_EQ(*record.get<std::string>("galleryID"), "G1");
    EXPECT_EQ(BTPublishedGalleryRecord::read(record, kGalleryNow), gallery);
    // The record still holds both values, so this shows that write clears them and does not just
    // skip them.
    gallery.zoneName.reset();
    gallery.linkAccess.reset();
    gallery.write(record);
    EXPECT_FALSE(record.get("zoneName"));
    EXPECT_FALSE(record.get("linkAccess"));
    // An empty list is written as an empty list of strings.
    EXPECT_TRUE(std::get<std::vector<std::string>>(*record.get<List>("photoRecordNames")).empty());
}

TEST(BTPublishedGalleryRecord, MatchTable) {
    BTPublishedGalleryRecord gallery;
    EXPECT_TRUE(gallery.match().isEmpty());
    // Names and asset IDs are paired by index: "a" goes with "X", "b" with an empty ID, and "c"
    // has no partner. A name counts only where there is no ID, which leaves "b" and "c". The empty
    // name is dropped, but the empty path is kept.
    gallery.sourcePaths = {"/p/x.jpg", ""};
    gallery.sourceNames = {"a", "b", "c", ""};
    gallery.sourceAssetIDs = {"X", ""};
    const auto match = gallery.match();
    EXPECT_EQ(match.assetIDs, (std::set<std::string>{"X"}));
    EXPECT_EQ(match.namesWithoutAssetID, (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(match.paths, (std::set<std::string>{"/p/x.jpg", ""}));
    // Here the IDs outnumber the names. "Y" and "Z" count without a name, and "n" is kept because
    // its ID is empty.
    BTPublishedGalleryRecord longer;
    longer.sourceAssetIDs = {"", "Y", "Z"};
    longer.sourceNames = {"n"};
    EXPECT_EQ(longer.match().assetIDs, (std::set<std::string>{"Y", "Z"}));
    EXPECT_EQ(longer.match().namesWithoutAssetID, (std::set<std::string>{"n"}));

    // The union works on a copy and now holds the IDs X, Y and Z, the names b, c and n, and the
    // paths of the first gallery.
    auto united = match;
    united.formUnion(longer.match());
    using S = std::optional<std::string>;
    struct Case {
        std::string path;
        S assetID, name;
        bool covered;
    };
    // One hit by path, ID or name is enough. With the unknown ID "Q", the name "b" still covers
    // the photo, but "a" does not, since it was left out of the names in favour of "X".
    const Case cases[] = {
        {"/p/x.jpg", {}, {}, true},         {"/q/a.jpg", S{"X"}, {}, true},
        {"/q/a.jpg", S{"Q"}, S{"b"}, true}, {"/q/a.jpg", S{"Q"}, S{"a"}, false},
        {"/q/a.jpg", {}, S{"n"}, true},     {"/q/a.jpg", S{"Z"}, {}, true},
        {"/q/a.jpg", {}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(united.covers(c.path, c.assetID, c.name), c.covered)
            << c.path << " " << c.assetID.value_or("-") << " " << c.name.value_or("-");
    EXPECT_FALSE(united.isEmpty());
}

}  // namespace
}  // namespace librarykit

/*
 * Checks how a shared gallery is turned into cloud records and read back: its title, its zone
 * name, the gallery and photo records, the share, and the builder that makes a whole set from
 * exported photos. The gallery's identifier ties these together, as it is the record name of the
 * gallery, the tail of its zone name and the target of the reference in each photo. Reading a
 * photo depends on that reference, so a photo without one is refused. The image files come from a
 * fixture that deletes its folder at the end of the test, or from a temporary file the test
 * removes itself.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::Record;
using platform::cloud::RecordZoneID;
using platform::cloud::Reference;

const RecordZoneID kGalleryZone{"BTGallery-6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                "__defaultOwner__"};

// A title is trimmed, replaced by a default when nothing is left, and cut to 200 characters as a
// reader sees them. Markup is stored as given, so whoever displays a title has to escape it.
TEST(GalleryRecord, RecordTitleTable) {
    const std::string e = "e\xCC\x81";             // e + combining acute: one character
    // Three code points in eleven bytes that count as one character. After 199 letters it is the
    // 200th, so it is kept whole and the b behind it is dropped. A cut by bytes or code points
    // would split it.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // ZWJ sequence
    struct Case {
        std::string given, stored;
    };
    const Case cases[] = {
        {"  Summer\n", "Summer"},
        {" \n\t ", "Untitled gallery"},
        {"", "Untitled gallery"},
        {std::string(250, 'a'), std::string(200, 'a')},
        {std::string(199, 'a') + family + "b", std::string(199, 'a') + family},
        {std::string(198, 'a') + e + e + e, std::string(198, 'a') + e + e},
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GalleryRecord::recordTitle(c.given), c.stored) << c.given;
        // The limit is in grapheme clusters, so a stored title may have far more than 200 bytes.
        EXPECT_LE(platform::Text::graphemeCount(GalleryRecord::recordTitle(c.given)), 200u);
    }
}

// The two functions are inverses for a real identifier. A bare prefix with nothing behind it gives
// no identifier, and neither does a zone name with another prefix.
TEST(GalleryRecord, ZoneNameCarriesTheGalleryIdentifier) {
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    EXPECT_EQ(GalleryRecord::zoneName(id), kGalleryZone.zoneName);
    EXPECT_EQ(GalleryRecord::galleryIDOfZone(kGalleryZone.zoneName), id);
    EXPECT_FALSE(GalleryRecord::galleryIDOfZone("BTGallery-"));
    EXPECT_FALSE(GalleryRecord::galleryIDOfZone("shared-" + id));
}

TEST(GalleryRecord, GalleryAndPhotoRoundTrip) {
    // Declared first so that it is destroyed last: its destructor deletes the files that the asset
    // handles below point to.
    testing::AssetFiles files;
    GalleryRecord gallery{"6F9619FF-8B86-D011-B42D-00C04FC964FF", "Trip", 2,
                          Date::fromUnixTime(1'700'000'000), files.make("cover.jpg"), 1};
    const auto galleryRecord = gallery.makeRecord(kGalleryZone);
    EXPECT_EQ(galleryRecord.recordType(), "Gallery");
    EXPECT_EQ(galleryRecord.recordID().recordName, gallery.galleryID);
    EXPECT_EQ(GalleryRecord::read(galleryRecord)->title, "Trip");
    EXPECT_EQ(GalleryRecord::read(galleryRecord)->photoCount, 2);
    EXPECT_TRUE(GalleryRecord::read(galleryRecord)->coverThumb);
    // The name and zone are the gallery's own, so it is the record type alone that makes the
    // reader refuse.
    EXPECT_FALSE(GalleryRecord::read(Record("Photo", {gallery.galleryID, kGalleryZone})));

    // thumb256 and image1024 are left unset on purpose, to show further down that an absent image
    // adds no key to the record and reads back as absent.
    GalleryPhotoRecord photo;
    photo.recordName = "0B9A5C3E-0000-4000-8000-000000000001";
    photo.galleryID = gallery.galleryID;
    photo.image = files.make("IMG_1.jpg");
    photo.thumb = files.make("thumb.jpg");
    photo.image2048 = files.make("image2048.jpg");
    photo.filename = "IMG_1.jpg";
    photo.sortOrder = 1;
    photo.width = 3000;
    photo.height = 2000;
    photo.byteSize = 123456;
    photo.captureDate = Date::fromUnixTime(1'600'000'000);
    const auto record = photo.makeRecord(kGalleryZone);
    const auto* reference = record.get<Reference>("gallery");
    ASSERT_TRUE(reference);
    // In CloudKit this action makes the server delete the photo when the gallery record it refers
    // to is deleted.
    EXPECT_EQ(reference->action, Reference::Action::deleteSelf);
    EXPECT_EQ(reference->recordID, galleryRecord.recordID());
    for (const char* absent : {"thumb256", "image1024"}) EXPECT_FALSE(record.get(absent)) << absent;
    const auto read = GalleryPhotoRecord::read(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->galleryID, gallery.galleryID);
    EXPECT_EQ(read->filename, "IMG_1.jpg");
    EXPECT_EQ(read->sortOrder, 1);
    EXPECT_EQ(read->width, 3000);
    EXPECT_EQ(read->captureDate, photo.captureDate);
    EXPECT_TRUE(read->image2048);
    EXPECT_FALSE(read->image1024);

    // Clearing an optional date must drop the key altogether, not store a placeholder date.
    photo.captureDate.reset();
    EXPECT_FALSE(photo.makeRecord(kGalleryZone).get("captureDate"));
    // A photo that lost its gallery reference belongs to no gallery.
    Record orphan("Photo", {"orphan", kGalleryZone});
    orphan.set("filename", std::string("x.jpg"));
    EXPECT_FALSE(GalleryPhotoRecord::read(orphan));
}

// The last argument of makeShare decides who may open the link: true gives the public read-only
// access, false gives it none, so that just invited people get in.
TEST(GalleryRecord, ShareCarriesTitleThumbnailAndLinkAccess) {
    const auto thumbnail =
        std::filesystem::path(::testing::TempDir()) / "gallery-record-share-thumb.jpg";
    std::ofstream(thumbnail, std::ios::binary) << "JPEG";
    const auto open = GalleryRecord::makeShare(kGalleryZone, "Trip", thumbnail, true);
    ASSERT_TRUE(open.share());
    EXPECT_EQ(open.share()->publicPermission, platform::cloud::ParticipantPermission::readOnly);
    EXPECT_EQ(*open.get<std::string>("cloudkit.title"), "Trip");
    const auto* bytes = open.get<platform::cloud::Bytes>("cloudkit.thumbnailImageData");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "JPEG");

    // The thumbnail path names a file that does not exist. The share is still made, simply without
    // image data, so a lost thumbnail does not stop a gallery from being shared.
    const auto invited = GalleryRecord::makeShare(kGalleryZone, "Trip",
                                                  thumbnail.string() + ".gone", false);
    EXPECT_EQ(invited.share()->publicPermission, platform::cloud::ParticipantPermission::none);
    EXPECT_FALSE(invited.get("cloudkit.thumbnailImageData"));
    std::filesystem::remove(thumbnail);
}

TEST(GalleryRecord, BuildsOnePublishsRecordsInExportOrder) {
    testing::AssetFiles files;
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const RecordZoneID zone{GalleryRecord::zoneName(id), "__defaultOwner__"};
    // Three photos selected; the second failed to export.
    std::vector<ExportedGalleryPhoto> exported(2);
    exported[0].selectionIndex = 0;
    exported[0].photo.thumb = files.make("first-thumb.jpg");
    exported[0].photo.image = files.make("first.jpg");
    exported[0].photo.filename = "first.jpg";
    exported[1].selectionIndex = 2;
    exported[1].photo.thumb = files.make("third-thumb.jpg");
    exported[1].photo.image = files.make("third.jpg");
    exported[1].photo.filename = "third.jpg";
    exported[1].photo.sortOrder = 9;  // placed by the builder, not the caller

    // The blank title goes through the same rule as recordTitle, the photo count is the number of
    // exports and not of selected photos, and the cover is the thumbnail of the first export.
    const auto set = buildGalleryRecords(id, zone, " \n ", exported, Date::fromUnixTime(100));
    const auto gallery = GalleryRecord::read(set.gallery);
    ASSERT_TRUE(gallery);
    EXPECT_EQ(set.gallery.recordID(), (platform::cloud::RecordID{id, zone}));
    EXPECT_EQ(gallery->title, "Untitled gallery");
    EXPECT_EQ(gallery->photoCount, 2);
    EXPECT_EQ(gallery->publishedAt, Date::fromUnixTime(100));
    EXPECT_EQ(gallery->coverThumb, exported[0].photo.thumb);
    EXPECT_EQ(GalleryRecord::galleryIDOfZone(zone.zoneName), id);

    ASSERT_EQ(set.photos.size(), 2u);
    ASSERT_EQ(set.selectionIndexes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto photo = GalleryPhotoRecord::read(set.photos[i]);
        ASSERT_TRUE(photo);
        // The sort order is the position among the exports, 0 and 1, without a gap. The 9 set
        // above is overwritten with 1.
        EXPECT_EQ(photo->sortOrder, static_cast<std::int64_t>(i));
        EXPECT_EQ(photo->galleryID, id);
        EXPECT_EQ(set.photos[i].recordID().zoneID, zone);
        // Each pair links a new record name to the index of the selected photo it came from. The
        // names are freshly made, so this list is how a caller finds its way back.
        EXPECT_EQ(set.selectionIndexes[i].first, photo->recordName);
        // A name of its own: an upper-case UUID, not the gallery's.
        const auto uuid = platform::UUID::parse(photo->recordName);
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uppercaseUUIDString(*uuid), photo->recordName);
        EXPECT_NE(photo->recordName, id);
    }
    EXPECT_EQ(set.selectionIndexes[0].second, 0u);
    // The second record belongs to selection index 2, not to its own position 1. Using the
    // position here would credit the upload to the photo that failed.
    EXPECT_EQ(set.selectionIndexes[1].second, 2u);
    EXPECT_EQ(*set.photos[1].get<std::string>("filename"), "third.jpg");
    EXPECT_NE(set.selectionIndexes[0].first, set.selectionIndexes[1].first);
}

}  // namespace
}  // namespace librarykit

// Every library record type written with all its fields and read back, against
// the record as stored files hold it.
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTAssetSearchFields.hpp"
#include "library-kit/BTCollectionRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTOriginalRecords.hpp"
#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"
#include "platform/cloud/testing/RecordRoundTrip.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::List;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::Reference;
using platform::cloud::testing::recordWith;
using platform::cloud::testing::serverAsset;
using testing::kZone;

// This identifier and the device's consist of digits alone, so their text is the same in either
// letter case. The folder's has letters, and its record name shows that upper case is written.
const auto kAssetUUID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
const auto kFolderUUID = *platform::UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const auto kDeviceUUID = *platform::UUID::parse("99999999-8888-4777-8666-555555555555");
const std::string kAssetText = "11111111-2222-4333-8444-555555555555";
const std::string kDeviceText = "99999999-8888-4777-8666-555555555555";
// Handed to the three readers that take a current time, so that results do not depend on the
// clock. It lies after every date used in the cases.
const Date kNow = Date::fromUnixTime(1'800'000'000);

// Puts a record name into the library zone that all the cases share.
RecordID named(std::string name) {
    return {std::move(name), kZone};
}

// Like the other case types below, it has four static members that the typed suite calls by name:
// value is the record as a C++ value, blank is a cloud record with just type and name, stored is
// the same record with its fields, and read turns a cloud record into a value. Renaming one of
// them in a single type breaks the build of the suite.
struct FolderCase {
    // The initializers go by position and must follow the member order of BTFolderRecord. Several
    // neighbours are strings, so two swapped ones would still compile and show up only as a
    // mismatch with stored.
    static BTFolderRecord value() {
        return {kFolderUUID, "Trip",  "Pictures/Trip", "/Users/anna/Pictures/Trip",
                "Pictures",  "DEV-1", "Anna's laptop", serverAsset('a'),
                12,          3456,    "LIB-1",         "Main library",
                true,        1};
    }
    // The name is spelled out rather than built by a helper, so a changed prefix or letter case
    // makes the test fail instead of changing both sides together.
    static Record blank() {
        return Record("BTFolder", named("folder-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    }
    // The folder's identifier is not among the fields, so a reader has to take it from the record
    // name. The boolean isFavorite is held as the integer 1.
    static Record stored() {
        return recordWith("BTFolder", blank().recordID(),
                          {{"displayName", "Trip"},
                           {"displayPath", "Pictures/Trip"},
                           {"macPath", "/Users/anna/Pictures/Trip"},
                           {"rootName", "Pictures"},
                           {"deviceID", "DEV-1"},
                           {"deviceName", "Anna's laptop"},
                           {"thumbnail", serverAsset('a')},
                           {"photoCount", std::int64_t(12)},
                           {"totalBytes", std::int64_t(3456)},
                           {"libraryID", "LIB-1"},
                           {"libraryName", "Main library"},
                           {"isFavorite", std::int64_t(1)},
                           {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTFolderRecord::read(record); }
};

// Used by both the asset case and the search field case. Tags and scores are parallel lists, beach
// with 0.75 and dog with 0.5, and both scores are exact in binary, so comparing them for equality
// is sound.
BTAssetSearchFields searchFields() {
    return BTAssetSearchFields::make({"beach", "dog"}, {0.75, 0.5}, "OPEN 9-5", 2, 3, "Desk",
                                     std::vector<std::string>{"Anna", "Bo"});
}

// The stored counterpart of searchFields, written by hand. The two must be changed together, value
// for value, and the scores must stay in the order of the tags.
void addSearchFields(Record& record) {
    record.set("searchTags", List{std::vector<std::string>{"beach", "dog"}});
    record.set("searchTagScores", List{std::vector<double>{0.75, 0.5}});
    record.set("ocrText", "OPEN 9-5");
    record.set("faceCount", std::int64_t(2));
    record.set("visionVersion", std::int64_t(3));
    record.set("visionDevice", "Desk");
    record.set("peopleNames", List{std::vector<std::string>{"Anna", "Bo"}});
}

// The largest record of the set: location, file facts, four thumbnails, edits, mask and search
// fields in one BTAsset record.
struct AssetCase {
    // Members are set by name here, so their order is free. No schema version is assigned, though
    // stored expects 1, so that number has to come from the record type itself.
    static BTAssetRecord value() {
        BTAssetRecord value;
        value.id = kAssetUUID;
        value.folderID = kFolderUUID;
        value.fileName = "IMG_1.JPG";
        value.relativePath = "2024/IMG_1.JPG";
        value.macRootPath = "/Users/anna/Pictures";
        value.deviceID = "DEV-1";
        value.byteSize = 123'456;
        value.fileModifiedAt = Date::fromUnixTime(1'700'000'000);
        value.contentFingerprint = "fp-1";
        value.pixelWidth = 4000;
        value.pixelHeight = 3000;
        value.captureDate = Date::fromUnixTime(1'600'000'000);
        value.rating = 4;
        value.label = "Red";
        // Every asset handle in this record has a different character. If writing or reading mixed
        // up two thumbnail sizes, or the edit and mask files, the handles would no longer match.
        value.thumb = serverAsset('1');
        value.thumb256 = serverAsset('2');
        value.thumb1024 = serverAsset('3');
        value.thumb2048 = serverAsset('4');
        value.hasProxy = true;
        // The edit data is filled in both forms, as text in the record and as an asset, so that
        // neither field can be lost unnoticed.
        value.xmpContent = "<x:xmpmeta/>";
        value.xmpAsset = serverAsset('5');
        value.xmpModifiedAt = Date::fromUnixTime(1'700'000'100);
        value.xmpWriterDevice = "DEV-2";
        value.maskAsset = serverAsset('6');
        value.maskModifiedAt = Date::fromUnixTime(1'700'000'200);
        value.search = searchFields();
        return value;
    }
    static Record blank() {
        return Record("BTAsset", named("asset-11111111-2222-4333-8444-555555555555"));
    }
    // The folder identifier of the value becomes a reference to the record named folder- plus the
    // UUID. Its action is none, so deleting a folder record does not make the server delete the
    // photos, unlike the reference from a gallery photo to its gallery. The asset's own identifier
    // appears in the record name and in no field.
    static Record stored() {
        auto record = recordWith(
            "BTAsset", blank().recordID(),
            {{"folderRef", Reference{named("folder-AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                                     Reference::Action::none}},
             {"fileName", "IMG_1.JPG"},
             {"relativePath", "2024/IMG_1.JPG"},
             {"macRootPath", "/Users/anna/Pictures"},
             {"deviceID", "DEV-1"},
             {"byteSize", std::int64_t(123'456)},
             {"fileModifiedAt", Date::fromUnixTime(1'700'000'000)},
             {"contentFingerprint", "fp-1"},
             {"pixelWidth", std::int64_t(4000)},
             {"pixelHeight", std::int64_t(3000)},
             {"captureDate", Date::fromUnixTime(1'600'000'000)},
             {"rating", std::int64_t(4)},
             {"label", "Red"},
             {"thumb", serverAsset('1')},
             {"thumb256", serverAsset('2')},
             {"thumb1024", serverAsset('3')},
             {"thumb2048", serverAsset('4')},
             {"hasProxy", std::int64_t(1)},
             {"xmpContent", "<x:xmpmeta/>"},
             {"xmpAsset", serverAsset('5')},
             {"xmpModifiedAt", Date::fromUnixTime(1'700'000'100)},
             {"xmpWriterDevice", "DEV-2"},
             {"maskAsset", serverAsset('6')},
             {"maskModifiedAt", Date::fromUnixTime(1'700'000'200)},
             {"schemaVersion", std::int64_t(1)}});
        // The search fields sit directly on the asset record, next to the others, so their seven
        // keys must not clash with any key above.
        addSearchFields(record);
        return record;
    }
    static auto read(const Record& record) { return BTAssetRecord::read(record); }
};

// Search fields have no record type of their own. They are written onto an existing BTAsset
// record, which is why the blank comes from AssetCase, and why no schema version is expected among
// them.
struct SearchFieldsCase {
    static BTAssetSearchFields value() { return searchFields(); }
    static Record blank() { return AssetCase::blank(); }
    static Record stored() {
        auto record = blank();
        // Nothing but the search keys is added, so this case also shows that the fields can be
        // read from an asset record that lacks everything else.
        addSearchFields(record);
        return record;
    }
    static auto read(const Record& record) { return BTAssetSearchFields::read(record); }
};

// Here the asset's identifier is held twice, in the record name after proxy- and as text in the
// assetID field.
struct ProxyCase {
    // In order: asset, proxy file, long edge, HDR flag, schema version. The flag true is stored as
    // the integer 1.
    static BTAssetProxyRecord value() { return {kAssetUUID, serverAsset('7'), 2048, true, 1}; }
    static Record blank() {
        return Record("BTAssetProxy", named("proxy-11111111-2222-4333-8444-555555555555"));
    }
    static Record stored() {
        return recordWith("BTAssetProxy", blank().recordID(),
                          {{"assetID", kAssetText},
                           {"proxy", serverAsset('7')},
                           {"proxyLongEdge", std::int64_t(2048)},
                           {"proxyIsHDR", std::int64_t(1)},
                           {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTAssetProxyRecord::read(record); }
};

// The history of a photo is a single record whose versions are packed into one JSON string, with a
// count and the latest date beside it as ordinary fields.
struct HistoryCase {
    // The half second in the first date checks that fractions survive: it is written as .500Z in
    // the JSON and kept in latestVersionAt. Half a second is exact in binary, so no rounding gets
    // in the way. The second version has no origin.
    static BTAssetHistoryRecord value() {
        return BTAssetHistoryRecord::make(
            kAssetUUID, {{Date::fromUnixTime(1'700'000'000.5), "Desk", "{\"exposure\":1}"},
                         {Date::fromUnixTime(1'600'000'000), std::nullopt, "{}"}});
    }
    static Record blank() {
        return Record("BTAssetHistory", named("history-11111111-2222-4333-8444-555555555555"));
    }
    // The JSON is compared as text, so the order of keys and the form of the dates matter. A
    // missing origin leaves its key out instead of writing null, and the payload is a string
    // within the JSON, with its quotes escaped. The count 2 and the latest date are derived from
    // the versions passed to make.
    static Record stored() {
        return recordWith(
            "BTAssetHistory", blank().recordID(),
            {{"assetID", kAssetText},
             {"versions",
              R"([{"origin":"Desk","payload":"{\"exposure\":1}","savedAt":"2023-11-14T22:13:20.500Z"},)"
              R"({"payload":"{}","savedAt":"2020-09-13T12:26:40.000Z"}])"},
             {"versionCount", std::int64_t(2)},
             {"latestVersionAt", Date::fromUnixTime(1'700'000'000.5)},
             {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTAssetHistoryRecord::read(record); }
};

// A collection may be spread over several records. This one is the chunk with index 1 of 2, and
// the asset UUID simply serves as the collection's identifier.
struct CollectionCase {
    // The chunk lists one member while the member count is 3, so the count must be carried as
    // given and not worked out from the list in this record.
    static BTCollectionRecord value() {
        return {kAssetUUID,
                1,
                2,
                "Best of",
                "LIB-1",
                "Main library",
                "DEV-1",
                "Desk",
                "Trips/2024",
                BTCollectionRecord::Kind::regular,
                {"asset-" + kDeviceText},
                3,
                "rev-1",
                Date::fromUnixTime(1'700'000'000),
                1};
    }
    // The chunk index is part of the name, so the chunks of one collection do not overwrite each
    // other. The 1 here has to agree with the chunk index in value.
    static Record blank() {
        return Record("BTCollection", named(BTAssetID::collectionRecordName(kAssetUUID, 1)));
    }
    // The kind is an enumeration in the value and the word regular in the record. Renaming that
    // word would make records already stored unreadable as this kind.
    static Record stored() {
        return recordWith(
            "BTCollection", blank().recordID(),
            {{"collectionID", kAssetText},
             {"name", "Best of"},
             {"libraryID", "LIB-1"},
             {"libraryName", "Main library"},
             {"deviceID", "DEV-1"},
             {"deviceName", "Desk"},
             {"parentSetPath", "Trips/2024"},
             {"kind", "regular"},
             {"memberAssetIDs", List{std::vector<std::string>{"asset-" + kDeviceText}}},
             {"memberCount", std::int64_t(3)},
             {"chunkIndex", std::int64_t(1)},
             {"chunkCount", std::int64_t(2)},
             {"revision", "rev-1"},
             {"modifiedAt", Date::fromUnixTime(1'700'000'000)},
             {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTCollectionRecord::read(record); }
};

// A request by one device for the original of one photo, already decided: the state is approved
// and a decision date is set.
struct OriginalRequestCase {
    static BTOriginalRequestRecord value() {
        return {kAssetUUID,
                kDeviceUUID,
                "Bo's desk",
                "IMG_1.JPG",
                Date::fromUnixTime(1'700'000'000),
                BTOriginalRequestState::approved,
                Date::fromUnixTime(1'700'000'100),
                1};
    }
    // Both the asset and the requesting device go into the name, in that order. Swapping them
    // would give the name of a different request.
    static Record blank() {
        return Record("BTOriginalRequest",
                      named(BTAssetID::originalRequestRecordName(kAssetUUID, kDeviceUUID)));
    }
    // Both identifiers are repeated as text fields, and the state is stored as a word rather than
    // a number, so reordering the enumeration does not change what stored records mean.
    static Record stored() {
        return recordWith("BTOriginalRequest", blank().recordID(),
                          {{"assetID", kAssetText},
                           {"requesterDeviceID", kDeviceText},
                           {"requesterName", "Bo's desk"},
                           {"fileName", "IMG_1.JPG"},
                           {"requestedAt", Date::fromUnixTime(1'700'000'000)},
                           {"state", "approved"},
                           {"decidedAt", Date::fromUnixTime(1'700'000'100)},
                           {"schemaVersion", std::int64_t(1)}});
    }
    // The reader needs to know the current time, and the fixed kNow keeps its answer the same on
    // every run.
    static auto read(const Record& record) { return BTOriginalRequestRecord::read(record, kNow); }
};

// Carries the original file itself as an asset, together with its name, its size and the device
// that uploaded it.
struct OriginalPayloadCase {
    // The size is a plain number in the record, given separately from the asset handle, and
    // 45'000'000 must come back unchanged.
    static BTOriginalPayloadRecord value() {
        return {kAssetUUID, serverAsset('8'), "IMG_1.CR3",
                45'000'000, kDeviceUUID,      Date::fromUnixTime(1'700'000'000),
                1};
    }
    static Record blank() {
        return Record("BTOriginalPayload", named("orig-11111111-2222-4333-8444-555555555555"));
    }
    static Record stored() {
        return recordWith("BTOriginalPayload", blank().recordID(),
                          {{"assetID", kAssetText},
                           {"original", serverAsset('8')},
                           {"fileName", "IMG_1.CR3"},
                           {"byteSize", std::int64_t(45'000'000)},
                           {"uploaderDeviceID", kDeviceText},
                           {"uploadedAt", Date::fromUnixTime(1'700'000'000)},
                           {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTOriginalPayloadRecord::read(record, kNow); }
};

// The library's own note of a gallery it has published, kept in the library zone, whereas the
// Gallery record further down is the published gallery itself.
struct PublishedGalleryCase {
    // Five of the strings and all four lists could trade places without a compiler error, so the
    // order must follow the record type. The lists differ in length on purpose: two record names
    // and two source names, but one path and one asset identifier.
    static BTPublishedGalleryRecord value() {
        return {"G-1",
                "Summer",
                "https://example.invalid/g/1",
                2,
                {"photo-a", "photo-b"},
                Date::fromUnixTime(1'700'000'000),
                "web",
                "large",
                "BTGallery-G-1",
                "anyone",
                {"/p/a.jpg"},
                {"asset-a"},
                {"a.jpg", "b.jpg"},
                "DEV-1",
                1};
    }
    static Record blank() {
        return Record("BTPublishedGallery", named(BTAssetID::galleryRecordName("G-1")));
    }
    // The lists are stored independently, and a reader must not pad or cut them to a common
    // length. The gallery's identifier is a field here as well as part of the record name.
    static Record stored() {
        using Strings = std::vector<std::string>;
        return recordWith("BTPublishedGallery", blank().recordID(),
                          {{"galleryID", "G-1"},
                           {"title", "Summer"},
                           {"link", "https://example.invalid/g/1"},
                           {"photoCount", std::int64_t(2)},
                           {"photoRecordNames", List{Strings{"photo-a", "photo-b"}}},
                           {"createdAt", Date::fromUnixTime(1'700'000'000)},
                           {"kind", "web"},
                           {"sizeOption", "large"},
                           {"zoneName", "BTGallery-G-1"},
                           {"linkAccess", "anyone"},
                           {"sourcePaths", List{Strings{"/p/a.jpg"}}},
                           {"sourceAssetIDs", List{Strings{"asset-a"}}},
                           {"sourceNames", List{Strings{"a.jpg", "b.jpg"}}},
                           {"publisherDeviceID", "DEV-1"},
                           {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return BTPublishedGalleryRecord::read(record, kNow); }
};

// The record has no field for the gallery's identifier: G-1 is the record name itself, without a
// prefix, and reading has to take it from there.
struct GalleryCase {
    static GalleryRecord value() {
        return {"G-1", "Summer", 2, Date::fromUnixTime(1'700'000'000), serverAsset('9'), 1};
    }
    static Record blank() { return Record("Gallery", named("G-1")); }
    static Record stored() {
        return recordWith("Gallery", blank().recordID(),
                          {{"title", "Summer"},
                           {"photoCount", std::int64_t(2)},
                           {"publishedAt", Date::fromUnixTime(1'700'000'000)},
                           {"coverThumb", serverAsset('9')},
                           {"schemaVersion", std::int64_t(1)}});
    }
    static auto read(const Record& record) { return GalleryRecord::read(record); }
};

// The photo's identifier is the record name, and its gallery is known solely through the
// reference.
struct GalleryPhotoCase {
    // The five handles run from a to e in the order image, thumb, thumb256, image1024, image2048.
    // Being different, they reveal any two sizes that are exchanged.
    static GalleryPhotoRecord value() {
        return {"P-1",
                "G-1",
                serverAsset('a'),
                serverAsset('b'),
                serverAsset('c'),
                serverAsset('d'),
                serverAsset('e'),
                "a.jpg",
                3,
                4000,
                3000,
                2'000'000,
                1,
                Date::fromUnixTime(1'600'000'000)};
    }
    static Record blank() { return Record("Photo", named("P-1")); }
    // The gallery identifier G-1 is written as a reference with the deleteSelf action, not as
    // text. A plain string under the same key would not be the same stored record.
    static Record stored() {
        return recordWith("Photo", blank().recordID(),
                          {{"gallery", Reference{named("G-1"), Reference::Action::deleteSelf}},
                           {"image", serverAsset('a')},
                           {"thumb", serverAsset('b')},
                           {"thumb256", serverAsset('c')},
                           {"image1024", serverAsset('d')},
                           {"image2048", serverAsset('e')},
                           {"filename", "a.jpg"},
                           {"sortOrder", std::int64_t(3)},
                           {"width", std::int64_t(4000)},
                           {"height", std::int64_t(3000)},
                           {"byteSize", std::int64_t(2'000'000)},
                           {"schemaVersion", std::int64_t(1)},
                           {"captureDate", Date::fromUnixTime(1'600'000'000)}});
    }
    static auto read(const Record& record) { return GalleryPhotoRecord::read(record); }
};

using LibraryRecordCases =
    ::testing::Types<FolderCase, AssetCase, SearchFieldsCase, ProxyCase, HistoryCase,
                     CollectionCase, OriginalRequestCase, OriginalPayloadCase, PublishedGalleryCase,
                     GalleryCase, GalleryPhotoCase>;

}  // namespace
}  // namespace librarykit

namespace platform::cloud::testing {
// The suite is instantiated in the namespace that declares RecordRoundTrip, as GoogleTest looks up
// its generated names there. It runs once for each type in LibraryRecordCases, so a new case type
// must be added to that list, or it compiles without ever being tested.
INSTANTIATE_TYPED_TEST_SUITE_P(LibraryRecords, RecordRoundTrip, librarykit::LibraryRecordCases);
}  // namespace platform::cloud::testing

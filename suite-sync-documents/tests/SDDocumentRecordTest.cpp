/*
 * Checks how the two document record types are read from cloud records, written back and compared,
 * and when a thumbnail's file is handed out. Most tests start from one fully filled record and
 * change single fields, so a failure points at the field touched. Reading is lenient about fields
 * but strict about record type and name, and writing leaves absent optional values alone. The
 * thumbnail test works with real files and a counting asset source in place of a server.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {
namespace {

using platform::cloud::Asset;
using platform::cloud::Record;
using platform::cloud::RecordID;

// Dereferenced without a check, so the literal must stay a valid UUID.
const platform::UUID kRecordDocID = *platform::UUID::parse("6F1D2C3B-4A59-4867-9A1B-2C3D4E5F6071");

// The type can be overridden to build records that must be refused; the zone stays the same
// throughout.
Record documentRecordNamed(std::string name, std::string type = "SDDocument") {
    return Record(std::move(type), RecordID{std::move(name), SuiteDocsSchema::zoneID("zelko")});
}

// Sets all fourteen fields, the three optional ones included. The tests below count on these exact
// values.
Record fullDocumentRecord() {
    Record record = documentRecordNamed(SuiteDocsSchema::documentRecordName(kRecordDocID));
    record.set("name", std::string("Report"));
    record.set("relativePath", std::string("Work/Report.pages"));
    record.set("contentType", std::string("com.example.report"));
    record.set("byteSize", std::int64_t{4096});
    record.set("contentHash", std::string(64, 'a'));
    record.set("modifiedAt", platform::Date{7.5e8});
    record.set("deviceID", std::string("DEV-1"));
    record.set("deviceName", std::string("Studio"));
    record.set("appBuild", std::string("412"));
    record.set("thumb", Asset(std::filesystem::path("/tmp/thumb.png")));
    record.set("appKey", std::string("zelko"));
    record.set("platform", std::string("macos"));
    record.set("originDeviceID", std::string("DEV-0"));
    record.set("companionOf", std::string("A1B2C3D4-0000-4000-8000-000000000001"));
    return record;
}

TEST(SDDocumentRecord, ReadsEveryField) {
    auto read = SDDocumentRecord::read(fullDocumentRecord());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, kRecordDocID);
    EXPECT_EQ(read->name, "Report");
    EXPECT_EQ(read->relativePath, "Work/Report.pages");
    EXPECT_EQ(read->contentType, "com.example.report");
    EXPECT_EQ(read->byteSize, 4096);
    EXPECT_EQ(read->contentHash, std::string(64, 'a'));
    EXPECT_EQ(read->modifiedAt, platform::Date{7.5e8});
    EXPECT_EQ(read->deviceID, "DEV-1");
    EXPECT_EQ(read->deviceName, "Studio");
    EXPECT_EQ(read->appBuild, "412");
    ASSERT_TRUE(read->thumb);
    // Only the path is compared; the test creates no file there.
    EXPECT_EQ(read->thumb->localPath(), "/tmp/thumb.png");
    EXPECT_EQ(read->appKey, "zelko");
    EXPECT_EQ(read->platform, "macos");
    EXPECT_EQ(read->originDeviceID, "DEV-0");
    EXPECT_EQ(read->companionOf, "A1B2C3D4-0000-4000-8000-000000000001");
}

TEST(SDDocumentRecord, OnlyTypeAndNameDecideWhetherARecordIsRead) {
    const std::string good = SuiteDocsSchema::documentRecordName(kRecordDocID);
    struct Case {
        std::string name;
        std::string type;
        bool read;
    };
    // The id may be in either letter case, but the type must match exactly. The refused rows cover
    // a wrong type, a wrong prefix, a malformed id and an id with one digit too many.
    const Case cases[] = {
        {good, "SDDocument", true},
        {"doc-" + kRecordDocID.string(), "SDDocument", true},  // lower case
        {good, "SDDocumentBytes", false},
        {good, "sddocument", false},
        {"bytes-" + kRecordDocID.string(), "SDDocument", false},
        {"doc-not-a-uuid", "SDDocument", false},
        {good + "0", "SDDocument", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.type);
        EXPECT_EQ(SDDocumentRecord::read(documentRecordNamed(c.name, c.type)).has_value(), c.read);
    }
}

// Missing and mistyped fields take the defaults; the record is still read.
TEST(SDDocumentRecord, MissingAndMistypedFieldsTakeDefaults) {
    Record empty = documentRecordNamed(SuiteDocsSchema::documentRecordName(kRecordDocID));
    auto read = SDDocumentRecord::read(empty);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "");
    EXPECT_EQ(read->byteSize, 0);
    // A missing date reads as the schema's distant past and not as an empty value, so callers get
    // a date either way.
    EXPECT_EQ(read->modifiedAt, SuiteDocsSchema::distantPast);
    EXPECT_FALSE(read->thumb);
    EXPECT_FALSE(read->originDeviceID);
    EXPECT_FALSE(read->companionOf);

    Record mistyped = fullDocumentRecord();
    mistyped.set("name", std::int64_t{3});
    mistyped.set("byteSize", std::string("4096"));
    // A bare number, though it equals the original date's value, does not count as a date.
    mistyped.set("modifiedAt", 7.5e8);
    mistyped.set("thumb", std::string("/tmp/thumb.png"));
    mistyped.set("originDeviceID", std::int64_t{1});
    mistyped.set("companionOf", std::string(""));
    mistyped.set("platform", std::string("windows"));
    read = SDDocumentRecord::read(mistyped);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "");
    EXPECT_EQ(read->byteSize, 0);
    EXPECT_EQ(read->modifiedAt, SuiteDocsSchema::distantPast);
    EXPECT_FALSE(read->thumb);
    EXPECT_FALSE(read->originDeviceID);
    EXPECT_EQ(read->companionOf, "");    // an empty text stays a text
    EXPECT_EQ(read->platform, "windows");  // kept, though no platform reads it
    EXPECT_EQ(suitePlatform(read->platform), std::nullopt);

    Record real = fullDocumentRecord();
    // A real number is accepted for the size and loses its fraction, 12.9 becoming 12, whereas the
    // text "4096" above gave 0.
    real.set("byteSize", 12.9);
    EXPECT_EQ(SDDocumentRecord::read(real)->byteSize, 12);
}

TEST(SDDocumentRecord, WriteSetsFieldsAndNeverClearsOptionalKeys) {
    auto document = *SDDocumentRecord::read(fullDocumentRecord());
    Record fresh = documentRecordNamed(SuiteDocsSchema::documentRecordName(kRecordDocID));
    document.write(fresh);
    EXPECT_EQ(SDDocumentRecord::read(fresh), document);
    // Reads the raw field to show that the size was stored as an integer; -1 stands in when it is
    // not.
    EXPECT_EQ(fresh.get<std::int64_t>("byteSize") ? *fresh.get<std::int64_t>("byteSize") : -1,
              4096);

    // Absent optional fields leave what the record holds.
    Record held = fullDocumentRecord();
    // The held record still has its three optional values, so a write that cleared absent ones
    // would be caught below.
    document.thumb.reset();
    document.originDeviceID.reset();
    document.companionOf.reset();
    document.name = "Renamed";
    document.write(held);
    // Shows that the write did take place, so the surviving optional keys are not just the result
    // of nothing being written.
    EXPECT_EQ(*held.get<std::string>("name"), "Renamed");
    EXPECT_NE(held.get<Asset>("thumb"), nullptr);
    EXPECT_EQ(*held.get<std::string>("originDeviceID"), "DEV-0");
    EXPECT_EQ(*held.get<std::string>("companionOf"), "A1B2C3D4-0000-4000-8000-000000000001");

    // Nor does a record rebuilt from system fields gain them.
    Record rebuilt = documentRecordNamed(SuiteDocsSchema::documentRecordName(kRecordDocID));
    document.write(rebuilt);
    for (const char* key : {"thumb", "originDeviceID", "companionOf"})
        EXPECT_EQ(rebuilt.get(key), nullptr) << key;
    // Fourteen fields less the three optional ones that are absent.
    EXPECT_EQ(rebuilt.allKeys().size(), 11u);
}

TEST(SDDocumentRecord, ThumbnailsCompareByTheirFile) {
    auto a = *SDDocumentRecord::read(fullDocumentRecord());
    auto b = a;
    // A separately built asset with the same path, so equality cannot come from sharing one
    // object.
    b.thumb = Asset(std::filesystem::path("/tmp/thumb.png"));
    EXPECT_EQ(a, b);
    b.thumb = Asset(std::filesystem::path("/tmp/other.png"));
    EXPECT_NE(a, b);
    b.thumb.reset();
    EXPECT_NE(a, b);
    // With both thumbnails gone the records are equal again; one present against one absent was
    // unequal just above.
    a.thumb.reset();
    EXPECT_EQ(a, b);
    b.name = "Other";
    EXPECT_NE(a, b);
}

// Brings a server asset's bytes to a fixed file and counts the downloads.
class CountingThumbSource : public platform::cloud::AssetSource {
public:
    explicit CountingThumbSource(std::filesystem::path file) : file_(std::move(file)) {}
    // Ignores which asset is asked for and answers with the fixed file, so a test can let the
    // recorded size and the real size disagree.
    platform::cloud::Result<platform::URL> materialize(
        const Asset&, platform::cloud::Stop, const platform::cloud::Progress&) const override {
        ++downloads;
        return platform::URL::fileURL(file_.string());
    }
    // Mutable because materialize is const.
    mutable int downloads = 0;

private:
    std::filesystem::path file_;
};

TEST(SDDocumentRecord, ThumbnailFilesAreKeptUpTo8MiB) {
    const auto folder = platform::testing::makeScratchFolder("thumbs");
    const auto small = folder / "small.png";
    const auto big = folder / "big.png";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(small, std::string(100, 'p')));
    // One byte over the limit, the smallest file that must be refused.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(
        big, std::string(SuiteDocsSchema::maxThumbnailBytes + 1, 'p')));
    auto document = *SDDocumentRecord::read(fullDocumentRecord());

    document.thumb = Asset(small);
    EXPECT_EQ(document.thumbnailFile(), small);
    document.thumb = Asset(big);
    EXPECT_EQ(document.thumbnailFile(), std::nullopt);
    // A file that cannot be found gives no thumbnail, the same answer as one that is too large.
    document.thumb = Asset(folder / "missing.png");
    EXPECT_EQ(document.thumbnailFile(), std::nullopt);
    document.thumb.reset();
    EXPECT_EQ(document.thumbnailFile(), std::nullopt);

    // A server asset recorded as too large is never downloaded.
    auto source = std::make_shared<CountingThumbSource>(small);
    // The size is what the server claims and is independent of the file the source delivers. The
    // source is shared, so the test can read its download count afterwards.
    const auto serverThumb = [&](std::uint64_t size) {
        return Asset::server(platform::cloud::Environment::development, "owner",
                             platform::cloud::AssetContent{std::string(64, 'd'), size}, source);
    };
    document.thumb = serverThumb(SuiteDocsSchema::maxThumbnailBytes + 1);
    // The source would deliver the small file, so only the recorded size can cause this refusal;
    // the count of 0 shows that it came before any download.
    EXPECT_EQ(document.thumbnailFile(), std::nullopt);
    EXPECT_EQ(source->downloads, 0);
    // The claim of 100 bytes matches the small file, so it is fetched once and accepted.
    document.thumb = serverThumb(100);
    EXPECT_EQ(document.thumbnailFile(), small);
    EXPECT_EQ(source->downloads, 1);
    // A server that hands over more than it recorded is still refused.
    auto lying = std::make_shared<CountingThumbSource>(big);
    // Claims 100 bytes but delivers the file over the limit, so the size has to be checked again
    // after the download.
    document.thumb = Asset::server(platform::cloud::Environment::development, "owner",
                                   platform::cloud::AssetContent{std::string(64, 'e'), 100}, lying);
    EXPECT_EQ(document.thumbnailFile(), std::nullopt);
}

TEST(SDDocumentBytesRecord, ReadsWritesAndRefusesOtherRecords) {
    const std::string name = SuiteDocsSchema::bytesRecordName(kRecordDocID);
    Record record("SDDocumentBytes", RecordID{name, SuiteDocsSchema::bytesZoneID("zelko")});
    // As with the document record, type and name are enough; absent fields read as no content and
    // an empty hash.
    auto empty = SDDocumentBytesRecord::read(record);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->id, kRecordDocID);
    EXPECT_FALSE(empty->content);
    EXPECT_EQ(empty->contentHash, "");

    SDDocumentBytesRecord bytes{kRecordDocID, Asset(std::filesystem::path("/tmp/upload")),
                                std::string(64, 'b')};
    bytes.write(record);
    auto read = SDDocumentBytesRecord::read(record);
    ASSERT_TRUE(read && read->content);
    EXPECT_EQ(read->content->localPath(), "/tmp/upload");
    EXPECT_EQ(read->contentHash, std::string(64, 'b'));

    // Without content the earlier asset stays.
    SDDocumentBytesRecord{kRecordDocID, std::nullopt, "c"}.write(record);
    // The hash is replaced while the asset stays, so a write without content updates only part of
    // the record.
    EXPECT_NE(record.get<Asset>("content"), nullptr);
    EXPECT_EQ(*record.get<std::string>("contentHash"), "c");

    // A hash of the wrong type reads as empty and does not make the record unreadable.
    record.set("contentHash", std::int64_t{5});
    EXPECT_EQ(SDDocumentBytesRecord::read(record)->contentHash, "");
    // The first record has the right name under the wrong type, the second the right type under a
    // document's name and zone; both are refused.
    EXPECT_FALSE(SDDocumentBytesRecord::read(
        Record("SDDocument", RecordID{name, SuiteDocsSchema::bytesZoneID("zelko")})));
    EXPECT_FALSE(SDDocumentBytesRecord::read(
        Record("SDDocumentBytes", RecordID{SuiteDocsSchema::documentRecordName(kRecordDocID),
                                           SuiteDocsSchema::zoneID("zelko")})));
}

}  // namespace
}  // namespace suitesyncdocuments

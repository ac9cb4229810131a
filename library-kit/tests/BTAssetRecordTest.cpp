/*
 * Checks how a photo's main record is read, written and compared, including previews, sidecar
 * text, mask and search fields. Reading needs the right type, a matching name and a reference to a
 * folder; for the rest it falls back to defaults. Writing updates an existing record in place, so
 * an absent value may mean keep or remove, and instruction flags on the value settle which. The
 * write table therefore starts each case from a record with old content and looks at what
 * survives. The last test covers the round trip, preview choice, the inline text limit and
 * equality.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/tests/RecordFixture.hpp"

namespace librarykit {
namespace {

using platform::Date;
using platform::cloud::Asset;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::Reference;
using testing::kZone;

const auto kPhotoID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
const auto kFolderID = *platform::UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// The least that read accepts: the type, an "asset-" name and a folder reference. Each case in the
// read table changes this one record, so an empty result can be traced to that change.
Record bareAssetRecord() {
    Record record("BTAsset", {"asset-" + uppercaseUUIDString(kPhotoID), kZone});
    record.set("folderRef", Reference{{"folder-" + uppercaseUUIDString(kFolderID), kZone}});
    return record;
}

TEST(BTAssetRecord, ReadTable) {
    struct Case {
        std::string name;
        // Gets the record by reference, so a case may edit fields or replace the record entirely.
        std::function<void(Record&)> change;
        std::function<bool(const std::optional<BTAssetRecord>&)> expect;
    };
    const auto none = [](const auto& v) { return !v.has_value(); };
    const Case cases[] = {
        {"proxy type", [](Record& r) { r = Record("BTAssetProxy", r.recordID()); }, none},
        {"folder type", [](Record& r) { r = Record("BTFolder", r.recordID()); }, none},
        {"proxy name",
         [](Record& r) {
             // Builds a new record under the other name and carries the folder reference over, so
             // the name is the one thing left that can make read refuse it.
             Record other("BTAsset", {"proxy-" + uppercaseUUIDString(kPhotoID), kZone});
             other.set("folderRef", *r.get("folderRef"));
             r = other;
         },
         none},
        {"no folderRef", [](Record& r) { r.remove("folderRef"); }, none},
        {"folderRef names an asset",
         [](Record& r) {
             // The UUID in this reference is valid; the prefix of another kind is what makes it
             // unusable.
             r.set("folderRef", Reference{{"asset-" + uppercaseUUIDString(kFolderID), kZone}});
         },
         none},
        {"folderRef as text",
         [](Record& r) { r.set("folderRef", "folder-" + uppercaseUUIDString(kFolderID)); }, none},
        {"only folderRef", [](Record&) {},
         [](const auto& v) {
             // Absent optional fields stay empty instead of becoming zero or "", while plain
             // fields get 0, an empty text or the Unix epoch. The instruction flags come back
             // false, so writing a value just read does not start clearing things.
             return v && v->id == kPhotoID && v->folderID == kFolderID && v->fileName.empty() &&
                    v->byteSize == 0 && v->rating == 0 &&
                    v->fileModifiedAt == Date::fromUnixTime(0) && !v->captureDate && !v->label &&
                    !v->thumb && !v->xmpAsset && !v->maskAsset && !v->search && !v->hasProxy &&
                    v->schemaVersion == 1 && !v->clearsMask && !v->clearsMissingThumbs &&
                    !v->pixelSizeIsUnknown;
         }},
        {"hasProxy 2", [](Record& r) { r.set("hasProxy", std::int64_t{2}); },
         [](const auto& v) { return v && v->hasProxy; }},
        {"real numbers truncate toward zero",
         [](Record& r) {
             // 12.9 becomes 12 and -2.7 becomes -2, not -3 as rounding down would give. The
             // negative rating also shows that read does not clamp the range.
             r.set("byteSize", 12.9);
             r.set("rating", -2.7);
         },
         [](const auto& v) { return v && v->byteSize == 12 && v->rating == -2; }},
        {"mistyped values take defaults",
         [](Record& r) {
             // A field of the wrong type is treated as if it were missing, and the record as a
             // whole still reads. Numbers in text form are not parsed: "640" gives 0.
             r.set("fileName", std::int64_t{4});
             r.set("label", std::int64_t{1});
             r.set("pixelWidth", std::string("640"));
             r.set("captureDate", std::string("2024-01-01"));
             r.set("schemaVersion", std::string("2"));
             r.set("rating", std::string("4"));
         },
         [](const auto& v) {
             return v && v->fileName.empty() && !v->label && v->pixelWidth == 0 && v->rating == 0 &&
                    !v->captureDate && v->schemaVersion == 1;
         }},
        {"search fields need visionVersion",
         [](Record& r) {
             // Tags alone are not enough: without a visionVersion the whole group of search fields
             // is reported as absent.
             r.set("searchTags", platform::cloud::List{std::vector<std::string>{"a"}});
         },
         [](const auto& v) { return v && !v->search; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, since the change edits it.
        auto record = bareAssetRecord();
        c.change(record);
        EXPECT_TRUE(c.expect(BTAssetRecord::read(record))) << c.name;
    }
}

TEST(BTAssetRecord, WriteInstructionsTable) {
    testing::AssetFiles files;
    // A record that already holds every conditional key.
    const auto full = [&] {
        // The "old-" file names let the checks below tell a file that was kept from one that was
        // replaced.
        auto record = bareAssetRecord();
        for (const char* key :
             {"thumb", "thumb256", "thumb1024", "thumb2048", "xmpAsset", "maskAsset"})
            record.set(key, files.make(std::string("old-") + key));
        record.set("pixelWidth", std::int64_t{10});
        record.set("pixelHeight", std::int64_t{20});
        record.set("captureDate", Date::fromUnixTime(5));
        record.set("maskModifiedAt", Date::fromUnixTime(6));
        record.set("xmpContent", std::string("old"));
        return record;
    };
    // Holds just the two IDs, so every other field has its default. A case without a change
    // therefore shows what a nearly empty value does to a full record.
    BTAssetRecord base;
    base.id = kPhotoID;
    base.folderID = kFolderID;
    struct Case {
        std::string name;
        std::function<void(BTAssetRecord&)> change;
        std::function<bool(const Record&)> expect;
    };
    const Case cases[] = {
        {"pixel size unknown leaves size and capture date",
         [](BTAssetRecord& v) { v.pixelSizeIsUnknown = true; },
         [](const Record& r) {
             // The flag also protects the capture date: this value has none, yet the old one
             // stays, and the width remains 10 instead of becoming 0.
             return *r.get<std::int64_t>("pixelWidth") == 10 && r.get("captureDate");
         }},
        {"known size without capture date removes it", [](BTAssetRecord&) {},
         [](const Record& r) {
             // The contrast to the case above: without the flag the default 0 is written as a real
             // width, and the missing capture date deletes the stored one.
             return *r.get<std::int64_t>("pixelWidth") == 0 && !r.get("captureDate");
         }},
        {"absent previews stay", [](BTAssetRecord&) {},
         [](const Record& r) {
             // A missing preview normally means that this value has none to offer, not that the
             // stored ones should go.
             return r.get("thumb") && r.get("thumb1024") && r.get("thumb2048");
         }},
        {"absent previews go when asked", [](BTAssetRecord& v) { v.clearsMissingThumbs = true; },
         [](const Record& r) {
             // All four sizes go together, including those the value never mentioned.
             return !r.get("thumb") && !r.get("thumb256") && !r.get("thumb1024") &&
                    !r.get("thumb2048");
         }},
        {"xmpAsset stays, xmpContent is replaced", [](BTAssetRecord&) {},
         [](const Record& r) {
             // The two sidecar fields differ: an absent file keeps the old one, but the text is
             // always written, so an empty text erases "old".
             return r.get("xmpAsset") && r.get<std::string>("xmpContent")->empty();
         }},
        {"mask without instruction stays", [](BTAssetRecord&) {},
         [](const Record& r) { return r.get("maskAsset") && r.get("maskModifiedAt"); }},
        {"clearsMask removes both keys even with a mask",
         [&](BTAssetRecord& v) {
             // Clearing wins over a mask supplied in the same value. A caller who wants to replace
             // a mask must leave this flag off.
             v.clearsMask = true;
             v.maskAsset = files.make("mask.png");
             v.maskModifiedAt = Date::fromUnixTime(9);
         },
         [](const Record& r) { return !r.get("maskAsset") && !r.get("maskModifiedAt"); }},
        {"a handle without a file path writes nothing",
         [&](BTAssetRecord& v) { v.thumb2048 = Asset(std::filesystem::path()); },
         [&](const Record& r) {
             // An empty path is treated like an absent preview, so the old file survives.
             return r.get<Asset>("thumb2048")->localPath().filename() == "old-thumb2048";
         }},
        {"a handle is written without looking at its file",
         [&](BTAssetRecord& v) { v.thumb2048 = files.gone("t"); },
         [&](const Record& r) {
             // The file does not exist, and write still stores the handle. Making sure the file is
             // there is up to the caller.
             return r.get<Asset>("thumb2048")->localPath().filename() == "gone-t";
         }},
        {"a present preview is a fresh handle on the same file",
         [&](BTAssetRecord& v) { v.thumb = files.make("new-thumb"); },
         [&](const Record& r) {
             return r.get<Asset>("thumb")->localPath().filename() == "new-thumb";
         }},
        {"flags and optional texts",
         [](BTAssetRecord& v) {
             v.hasProxy = true;
             v.label = "Red";
         },
         [](const Record& r) {
             // The flag is stored as the integer 1. Optional texts and dates without a value leave
             // no key behind, instead of an empty entry.
             return *r.get<std::int64_t>("hasProxy") == 1 &&
                    *r.get<std::string>("label") == "Red" && !r.get("xmpWriterDevice") &&
                    !r.get("xmpModifiedAt") && *r.get<std::int64_t>("schemaVersion") == 1;
         }},
    };
    for (const auto& c : cases) {
        auto value = base;
        c.change(value);
        // A fresh full record for each case, because write changes it and a removal would
        // otherwise carry over into the next one.
        auto record = full();
        value.write(record);
        EXPECT_TRUE(c.expect(record)) << c.name;
        // The folder reference names the folder in the written record's zone.
        EXPECT_EQ(record.get<Reference>("folderRef")->recordID,
                  (RecordID{"folder-" + uppercaseUUIDString(kFolderID), kZone}));
        // With this action, deleting the folder record does not also delete the asset record.
        EXPECT_EQ(record.get<Reference>("folderRef")->action, Reference::Action::none);
    }
}

TEST(BTAssetRecord, RoundTripPreviewsInlineLimitAndEquality) {
    testing::AssetFiles files;
    BTAssetRecord value;
    value.id = kPhotoID;
    value.folderID = kFolderID;
    value.fileName = "IMG_1.CR2";
    value.rating = 4;
    value.captureDate = Date::fromUnixTime(1'700'000'000.25);
    value.thumb256 = files.make("t256");
    value.thumb1024 = files.make("t1024");
    value.xmpModifiedAt = Date::fromUnixTime(3);
    value.xmpWriterDevice = "DEV";
    // The fifth argument is the vision version and must be above 0; otherwise read would drop the
    // search fields and the round trip below would fail.
    value.search = BTAssetSearchFields::make({"sea"}, {0.5}, "text", 1, 1, "box", {});
    const auto record = value.newRecord(kZone);
    EXPECT_EQ(record.recordType(), "BTAsset");
    EXPECT_EQ(record.recordID(), value.recordID(kZone));
    EXPECT_EQ(BTAssetRecord::read(record), value);

    struct Case {
        int atLeast;
        int side;
    };
    // Picks the smallest preview that is at least as large as asked, or else the largest there is.
    // With 256 and 1024 present, 300 needs 1024, 2000 has to settle for 1024, and exactly 256 is
    // met by 256.
    for (const auto c : {Case{300, 1024}, Case{2000, 1024}, Case{100, 256}, Case{256, 256}})
        EXPECT_EQ(value.thumbnail(c.atLeast)->first, c.side) << c.atLeast;
    EXPECT_EQ(value.largestThumbnail()->first, 1024);
    EXPECT_FALSE(BTAssetRecord{}.thumbnail(100));

    // The limit is inclusive: 512,000 bytes still fit and one more does not.
    value.xmpContent = std::string(512'000, 'x');
    EXPECT_TRUE(value.xmpFitsInline());
    EXPECT_FALSE(value.xmpOverflowData());
    value.xmpContent.push_back('x');
    EXPECT_FALSE(value.xmpFitsInline());
    // The overflow data is the complete text, 512,001 bytes, and not just the byte beyond the
    // limit.
    EXPECT_EQ(value.xmpOverflowData()->size(), 512'001u);

    auto other = value;
    // Instruction flags take part in equality, so two values with the same content but different
    // write behaviour are not equal.
    other.clearsMask = true;
    EXPECT_NE(other, value);
    other = value;
    // Equality goes by the file a handle points to, not by the handle itself; otherwise a value
    // read back from a record would not match its source.
    other.thumb256 = files.make("t256");  // a new handle on the same file
    EXPECT_EQ(other, value);
    other.thumb256 = files.make("elsewhere");
    EXPECT_NE(other, value);
}

}  // namespace
}  // namespace librarykit

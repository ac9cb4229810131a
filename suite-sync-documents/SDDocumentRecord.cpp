/*
 * Translates cloud records into two value structs and back, driven by one field table per struct.
 * Reading checks the record type first, then takes the identifier from the record name, and only
 * then fills the members through the table; writing runs the same table the other way. The
 * identifier has no field of its own, so the record name is its only carrier. Field problems do
 * not reject a record, while a wrong type or name does.
 */
#include "suite-sync-documents/SDDocumentRecord.hpp"

#include <cmath>
#include <limits>

#include "platform/cloud/values/RecordFields.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace {

namespace Field = SuiteDocsSchema::DocumentField;
using platform::cloud::Asset;
using platform::cloud::Record;

// Tries the stored kinds in turn: integer, real, flag. A real loses its fraction towards zero, so
// 3.9 reads as 3 and -3.9 as -3; a missing key or any other kind reads as 0.
std::int64_t integerField(const Record& record, std::string_view key) {
    if (const auto* value = record.get<std::int64_t>(key)) return *value;
    if (const auto* value = record.get<double>(key)) {
        // Casting a real outside the integer range is undefined in C++, so the limits are tested
        // before the cast. 2^63 is exact as a double while the largest int64, 2^63 - 1, is not,
        // hence >= here: a value of exactly 2^63 must already saturate.
        constexpr double limit = 9.2233720368547748e18;  // 2^63
        // NaN compares false with both limits and would otherwise reach the cast.
        if (std::isnan(*value)) return 0;
        if (*value >= limit) return std::numeric_limits<std::int64_t>::max();
        if (*value <= -limit) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*value);
    }
    if (const auto* value = record.get<bool>(key)) return *value ? 1 : 0;
    return 0;
}

using platform::cloud::field;
using platform::cloud::FieldCodec;
using platform::cloud::RecordField;
namespace codec = platform::cloud::codec;
constexpr auto& text = codec::value<std::string>;
constexpr auto& optionalText = codec::optionalKept<std::string>;
constexpr auto& asset = codec::optionalKept<Asset>;

// An integer, a real saturated to the integer range (NaN as 0) or a flag.
constexpr FieldCodec<std::int64_t> integer{
    [](const Record& record, std::string_view key, std::int64_t& member) {
        // Only reading is lenient; the other half of this codec is the plain integer writer, so a
        // size read from a real or a flag is written back as an integer.
        member = integerField(record, key);
    },
    codec::value<std::int64_t>.write};

using D = SDDocumentRecord;
using B = SDDocumentBytesRecord;

// Optional fields are written only when present: a writer never clears a key.
constexpr RecordField<D> kDocumentFields[] = {
    field<&D::name, text>(Field::name),
    field<&D::relativePath, text>(Field::relativePath),
    field<&D::contentType, text>(Field::contentType),
    field<&D::byteSize, integer>(Field::byteSize),
    field<&D::contentHash, text>(Field::contentHash),
    field<&D::modifiedAt, codec::value<platform::Date>>(Field::modifiedAt),
    field<&D::deviceID, text>(Field::deviceID),
    field<&D::deviceName, text>(Field::deviceName),
    field<&D::appBuild, text>(Field::appBuild),
    field<&D::thumb, asset>(Field::thumb),
    field<&D::appKey, text>(Field::appKey),
    field<&D::platform, text>(Field::platform),
    field<&D::originDeviceID, optionalText>(Field::originDeviceID),
    field<&D::companionOf, optionalText>(Field::companionOf),
};

constexpr RecordField<B> kBytesFields[] = {
    field<&B::content, asset>(SuiteDocsSchema::BytesField::content),
    field<&B::contentHash, text>(SuiteDocsSchema::BytesField::contentHash),
};

// The asset's file for equality: a local asset's path; a server asset stands
// for its blob, compared as a whole. An asset without a file equals none.
bool sameThumbFile(const std::optional<Asset>& a, const std::optional<Asset>& b) {
    // An asset counts as having a file unless it is local with an empty path. Thus no asset and a
    // local asset with an empty path compare equal, and either differs from a local asset with a
    // path.
    const bool aFile = a && !(a->isLocal() && a->localPath().empty());
    const bool bFile = b && !(b->isLocal() && b->localPath().empty());
    if (!aFile || !bFile) return aFile == bFile;
    return *a == *b;
}

}  // namespace

std::optional<SDDocumentRecord> SDDocumentRecord::read(const Record& record) {
    if (record.recordType() != SuiteDocsSchema::RecordType::document) return std::nullopt;
    auto id = SuiteDocsSchema::documentIDFromRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    SDDocumentRecord out;
    out.id = *id;
    // Set before the fields are read, so that a record without a date keeps this value instead of
    // the default of Date.
    out.modifiedAt = SuiteDocsSchema::distantPast;
    readFields(kDocumentFields, record, out);
    return out;
}

// Writes neither the identifier nor the record type: the record passed in must already have the
// type "SDDocument" and the name that documentRecordName gives for this id, or read will not find
// the document again.
void SDDocumentRecord::write(Record& record) const {
    writeFields(kDocumentFields, *this, record);
}

// Spelled out because thumbnails need sameThumbFile instead of plain equality. A new member must
// be added here as well as to kDocumentFields, or changes to it go unnoticed in comparisons.
bool SDDocumentRecord::operator==(const SDDocumentRecord& other) const {
    return id == other.id && name == other.name && relativePath == other.relativePath &&
           contentType == other.contentType && byteSize == other.byteSize &&
           contentHash == other.contentHash && modifiedAt == other.modifiedAt &&
           deviceID == other.deviceID && deviceName == other.deviceName &&
           appBuild == other.appBuild && sameThumbFile(thumb, other.thumb) &&
           appKey == other.appKey && platform == other.platform &&
           originDeviceID == other.originDeviceID && companionOf == other.companionOf;
}

std::optional<std::filesystem::path> SDDocumentRecord::thumbnailFile() const {
    if (!thumb) return std::nullopt;
    // The recorded size is checked before fileURL is asked for the file, which spares the download
    // of an oversized thumbnail.
    if (auto content = thumb->content();
        content && content->size > SuiteDocsSchema::maxThumbnailBytes)
        return std::nullopt;
    auto url = thumb->fileURL();
    if (!url) return std::nullopt;
    std::filesystem::path file = url->path();
    std::error_code ec;
    // The size on disk is checked too, since the recorded one may be absent. The error_code
    // overload reports a missing file through ec instead of throwing. A file of exactly 8,388,608
    // bytes passes; one byte more does not.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > SuiteDocsSchema::maxThumbnailBytes) return std::nullopt;
    return file;
}

// A record without content still yields a value, with content empty; callers must test content
// before using it.
std::optional<SDDocumentBytesRecord> SDDocumentBytesRecord::read(const Record& record) {
    if (record.recordType() != SuiteDocsSchema::RecordType::bytes) return std::nullopt;
    auto id = SuiteDocsSchema::documentIDFromBytesRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    SDDocumentBytesRecord out;
    out.id = *id;
    readFields(kBytesFields, record, out);
    return out;
}

void SDDocumentBytesRecord::write(Record& record) const {
    writeFields(kBytesFields, *this, record);
}

}  // namespace suitesyncdocuments

#include "suite-sync-documents/SDDocumentRecord.hpp"

#include <cmath>
#include <limits>

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace {

namespace Field = SuiteDocsSchema::DocumentField;
using platform::cloud::Asset;
using platform::cloud::Record;

std::string textField(const Record& record, std::string_view key) {
    const auto* value = record.get<std::string>(key);
    return value ? *value : std::string();
}

std::optional<std::string> optionalTextField(const Record& record, std::string_view key) {
    const auto* value = record.get<std::string>(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::int64_t integerField(const Record& record, std::string_view key) {
    if (const auto* value = record.get<std::int64_t>(key)) return *value;
    if (const auto* value = record.get<double>(key)) {
        constexpr double limit = 9.2233720368547748e18;  // 2^63
        if (std::isnan(*value)) return 0;
        if (*value >= limit) return std::numeric_limits<std::int64_t>::max();
        if (*value <= -limit) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*value);
    }
    if (const auto* value = record.get<bool>(key)) return *value ? 1 : 0;
    return 0;
}

std::optional<Asset> assetField(const Record& record, std::string_view key) {
    const auto* value = record.get<Asset>(key);
    return value ? std::optional<Asset>(*value) : std::nullopt;
}

// The asset's file for equality: a local asset's path; a server asset stands
// for its blob, compared as a whole. An asset without a file equals none.
bool sameThumbFile(const std::optional<Asset>& a, const std::optional<Asset>& b) {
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
    out.name = textField(record, Field::name);
    out.relativePath = textField(record, Field::relativePath);
    out.contentType = textField(record, Field::contentType);
    out.byteSize = integerField(record, Field::byteSize);
    out.contentHash = textField(record, Field::contentHash);
    const auto* modified = record.get<platform::Date>(Field::modifiedAt);
    out.modifiedAt = modified ? *modified : SuiteDocsSchema::distantPast;
    out.deviceID = textField(record, Field::deviceID);
    out.deviceName = textField(record, Field::deviceName);
    out.appBuild = textField(record, Field::appBuild);
    out.thumb = assetField(record, Field::thumb);
    out.appKey = textField(record, Field::appKey);
    out.platform = textField(record, Field::platform);
    out.originDeviceID = optionalTextField(record, Field::originDeviceID);
    out.companionOf = optionalTextField(record, Field::companionOf);
    return out;
}

void SDDocumentRecord::write(Record& record) const {
    record.set(std::string(Field::name), name);
    record.set(std::string(Field::relativePath), relativePath);
    record.set(std::string(Field::contentType), contentType);
    record.set(std::string(Field::byteSize), byteSize);
    record.set(std::string(Field::contentHash), contentHash);
    record.set(std::string(Field::modifiedAt), modifiedAt);
    record.set(std::string(Field::deviceID), deviceID);
    record.set(std::string(Field::deviceName), deviceName);
    record.set(std::string(Field::appBuild), appBuild);
    if (thumb) record.set(std::string(Field::thumb), *thumb);
    record.set(std::string(Field::appKey), appKey);
    record.set(std::string(Field::platform), platform);
    if (originDeviceID) record.set(std::string(Field::originDeviceID), *originDeviceID);
    if (companionOf) record.set(std::string(Field::companionOf), *companionOf);
}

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
    if (auto content = thumb->content();
        content && content->size > SuiteDocsSchema::maxThumbnailBytes)
        return std::nullopt;
    auto url = thumb->fileURL();
    if (!url) return std::nullopt;
    std::filesystem::path file = url->path();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > SuiteDocsSchema::maxThumbnailBytes) return std::nullopt;
    return file;
}

std::optional<SDDocumentBytesRecord> SDDocumentBytesRecord::read(const Record& record) {
    if (record.recordType() != SuiteDocsSchema::RecordType::bytes) return std::nullopt;
    auto id = SuiteDocsSchema::documentIDFromBytesRecordName(record.recordID().recordName);
    if (!id) return std::nullopt;
    return SDDocumentBytesRecord{*id, assetField(record, SuiteDocsSchema::BytesField::content),
                                 textField(record, SuiteDocsSchema::BytesField::contentHash)};
}

void SDDocumentBytesRecord::write(Record& record) const {
    if (content) record.set(std::string(SuiteDocsSchema::BytesField::content), *content);
    record.set(std::string(SuiteDocsSchema::BytesField::contentHash), contentHash);
}

}  // namespace suitesyncdocuments

/*
 * Converts requests for originals and uploaded originals between values and cloud records. Each
 * type has a field table that its read and write share, and its identifiers come from the record's
 * name. Reading checks the type, parses the name, presets the time to the caller's now and then
 * lets the stored fields fill the rest. The request state passes through a text table used in both
 * directions.
 */
#include "library-kit/BTOriginalRecords.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using RequestKey = BTSchema::OriginalRequestField;
using PayloadKey = BTSchema::OriginalPayloadField;
using State = BTOriginalRequestState;

// Both lookups search this table, so a new state needs a row here; without one it would be stored
// as "pending" and come back as pending.
constexpr std::pair<State, std::string_view> kStateTexts[] = {{State::pending, "pending"},
                                                              {State::approved, "approved"},
                                                              {State::fulfilled, "fulfilled"},
                                                              {State::denied, "denied"}};

using platform::cloud::field;
using Request = BTOriginalRequestRecord;
using Payload = BTOriginalPayloadRecord;

}  // namespace

std::string_view storedText(BTOriginalRequestState state) {
    for (const auto& [s, text] : kStateTexts)
        if (s == state) return text;
    return "pending";
}

// The match is exact, so "Approved" with a capital letter reads as pending, as does an empty text.
BTOriginalRequestState originalRequestState(std::string_view text) {
    for (const auto& [state, stored] : kStateTexts)
        if (stored == text) return state;
    return State::pending;
}

namespace {

// The identifiers are read from the record's name.
constexpr platform::cloud::RecordField<Request> kRequestFields[] = {
    field<&Request::assetID, codec::writeOnly<codec::uuidText>>(RequestKey::assetID),
    field<&Request::requesterDeviceID, codec::writeOnly<codec::uuidText>>(
        RequestKey::requesterDeviceID),
    field<&Request::requesterName, codec::optionalText>(RequestKey::requesterName),
    field<&Request::fileName, codec::text>(RequestKey::fileName),
    field<&Request::requestedAt, codec::date>(RequestKey::requestedAt),
    field<&Request::state, codec::enumText<&storedText, &originalRequestState>>(RequestKey::state),
    field<&Request::decidedAt, codec::optionalDate>(RequestKey::decidedAt),
    field<&Request::schemaVersion, codec::integer>(RequestKey::schemaVersion),
};

// assetID is written for others to see but not read back, so a differing field cannot override the
// name. uploaderDeviceID is not part of the name and is therefore read from its key.
constexpr platform::cloud::RecordField<Payload> kPayloadFields[] = {
    field<&Payload::assetID, codec::writeOnly<codec::uuidText>>(PayloadKey::assetID),
    field<&Payload::original, codec::assetCopy>(PayloadKey::original),
    field<&Payload::fileName, codec::text>(PayloadKey::fileName),
    field<&Payload::byteSize, codec::integer>(PayloadKey::byteSize),
    field<&Payload::uploaderDeviceID, codec::optionalUUIDText>(PayloadKey::uploaderDeviceID),
    field<&Payload::uploadedAt, codec::date>(PayloadKey::uploadedAt),
    field<&Payload::schemaVersion, codec::integer>(PayloadKey::schemaVersion),
};

}  // namespace

std::optional<BTOriginalRequestRecord> BTOriginalRequestRecord::read(const Record& record,
                                                                     platform::Date now) {
    if (record.recordType() != BTSchema::RecordType::originalRequest) return std::nullopt;
    const auto ids = BTAssetID::originalRequestIDs(record.recordID().recordName);
    if (!ids) return std::nullopt;
    BTOriginalRequestRecord value;
    value.assetID = ids->first;
    value.requesterDeviceID = ids->second;
    // Must come before readFields; set afterwards, it would replace the stored request time.
    value.requestedAt = now;
    readFields(kRequestFields, record, value);
    return value;
}

void BTOriginalRequestRecord::write(Record& record) const {
    writeFields(kRequestFields, *this, record);
}

platform::cloud::RecordID BTOriginalRequestRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    // The name is built from both identifiers, so a repeated request by one device for the same
    // photo addresses the same record.
    return {BTAssetID::originalRequestRecordName(assetID, requesterDeviceID), zone};
}

Record BTOriginalRequestRecord::newRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::originalRequest, *this, zone);
}

std::optional<BTOriginalPayloadRecord> BTOriginalPayloadRecord::read(const Record& record,
                                                                     platform::Date now) {
    if (record.recordType() != BTSchema::RecordType::originalPayload) return std::nullopt;
    const auto id = BTAssetID::originalPayloadUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTOriginalPayloadRecord value;
    value.assetID = *id;
    // Also the start of the lifetime when the record has no upload time: isExpired then counts
    // from the moment of this read.
    value.uploadedAt = now;
    readFields(kPayloadFields, record, value);
    return value;
}

void BTOriginalPayloadRecord::write(Record& record) const {
    writeFields(kPayloadFields, *this, record);
}

platform::cloud::RecordID BTOriginalPayloadRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    // Only the photo's identifier enters the name, so uploads of one photo by two devices address
    // the same record in a zone.
    return {BTAssetID::originalPayloadRecordName(assetID), zone};
}

Record BTOriginalPayloadRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::originalPayload, *this, zone);
}

// The comparison is strict: a payload exactly 604,800 seconds old is still valid, one of 604,801
// seconds is expired. An upload time later than `at` gives a negative age and so counts as not
// expired.
bool BTOriginalPayloadRecord::isExpired(platform::Date at) const {
    return at.secondsSince(uploadedAt) > BTSchema::originalPayloadLifetime;
}

}  // namespace librarykit

#include "library-kit/BTOriginalRecords.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {
namespace {

using RequestKey = BTSchema::OriginalRequestField;
using PayloadKey = BTSchema::OriginalPayloadField;
using State = BTOriginalRequestState;

constexpr std::pair<State, std::string_view> kStateTexts[] = {{State::pending, "pending"},
                                                              {State::approved, "approved"},
                                                              {State::fulfilled, "fulfilled"},
                                                              {State::denied, "denied"}};

}  // namespace

std::string_view storedText(BTOriginalRequestState state) {
    for (const auto& [s, text] : kStateTexts)
        if (s == state) return text;
    return "pending";
}

BTOriginalRequestState originalRequestState(std::string_view text) {
    for (const auto& [state, stored] : kStateTexts)
        if (stored == text) return state;
    return State::pending;
}

std::optional<BTOriginalRequestRecord> BTOriginalRequestRecord::read(const Record& record,
                                                                     platform::Date now) {
    if (record.recordType() != BTSchema::RecordType::originalRequest) return std::nullopt;
    const auto ids = BTAssetID::originalRequestIDs(record.recordID().recordName);
    if (!ids) return std::nullopt;
    return BTOriginalRequestRecord{
        ids->first,
        ids->second,
        readOptionalString(record, RequestKey::requesterName),
        readString(record, RequestKey::fileName),
        readDate(record, RequestKey::requestedAt).value_or(now),
        originalRequestState(readString(record, RequestKey::state)),
        readDate(record, RequestKey::decidedAt),
        readInteger(record, RequestKey::schemaVersion, BTSchema::currentVersion)};
}

void BTOriginalRequestRecord::write(Record& record) const {
    setString(record, RequestKey::assetID, uppercaseUUIDString(assetID));
    setString(record, RequestKey::requesterDeviceID, uppercaseUUIDString(requesterDeviceID));
    setOrRemove(record, RequestKey::requesterName, requesterName);
    setString(record, RequestKey::fileName, fileName);
    setDate(record, RequestKey::requestedAt, requestedAt);
    setString(record, RequestKey::state, std::string(storedText(state)));
    setOrRemove(record, RequestKey::decidedAt, decidedAt);
    setInteger(record, RequestKey::schemaVersion, schemaVersion);
}

platform::cloud::RecordID BTOriginalRequestRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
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
    return BTOriginalPayloadRecord{
        *id,
        readAsset(record, PayloadKey::original),
        readString(record, PayloadKey::fileName),
        readInteger(record, PayloadKey::byteSize, 0),
        readUUID(record, PayloadKey::uploaderDeviceID),
        readDate(record, PayloadKey::uploadedAt).value_or(now),
        readInteger(record, PayloadKey::schemaVersion, BTSchema::currentVersion)};
}

void BTOriginalPayloadRecord::write(Record& record) const {
    setString(record, PayloadKey::assetID, uppercaseUUIDString(assetID));
    setAssetCopy(record, original, PayloadKey::original);
    setString(record, PayloadKey::fileName, fileName);
    setInteger(record, PayloadKey::byteSize, byteSize);
    setOrRemove(
        record, PayloadKey::uploaderDeviceID,
        uploaderDeviceID ? std::optional(uppercaseUUIDString(*uploaderDeviceID)) : std::nullopt);
    setDate(record, PayloadKey::uploadedAt, uploadedAt);
    setInteger(record, PayloadKey::schemaVersion, schemaVersion);
}

platform::cloud::RecordID BTOriginalPayloadRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::originalPayloadRecordName(assetID), zone};
}

Record BTOriginalPayloadRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::originalPayload, *this, zone);
}

bool BTOriginalPayloadRecord::isExpired(platform::Date at) const {
    return at.secondsSince(uploadedAt) > BTSchema::originalPayloadLifetime;
}

}  // namespace librarykit

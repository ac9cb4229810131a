#include "library-kit/BTAssetProxyRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {

namespace {

using Key = BTSchema::AssetProxyField;
using platform::cloud::field;
using P = BTAssetProxyRecord;

constexpr platform::cloud::RecordField<P> kFields[] = {
    field<&P::assetID, codec::writeOnly<codec::uuidText>>(Key::assetID),
    field<&P::proxy, codec::assetCopy>(Key::proxy),
    field<&P::longEdge, codec::integer>(Key::proxyLongEdge),
    field<&P::isHDR, codec::flag>(Key::proxyIsHDR),
    field<&P::schemaVersion, codec::integer>(Key::schemaVersion),
};

}  // namespace

std::optional<BTAssetProxyRecord> BTAssetProxyRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::assetProxy) return std::nullopt;
    const auto id = BTAssetID::proxyUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTAssetProxyRecord value;
    value.assetID = *id;
    readFields(kFields, record, value);
    return value;
}

void BTAssetProxyRecord::write(Record& record) const {
    writeFields(kFields, *this, record);
}

platform::cloud::RecordID BTAssetProxyRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::proxyRecordName(assetID), zone};
}

Record BTAssetProxyRecord::newRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::assetProxy, *this, zone);
}

}  // namespace librarykit

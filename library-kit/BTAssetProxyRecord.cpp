#include "library-kit/BTAssetProxyRecord.hpp"

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"

namespace librarykit {

using Key = BTSchema::AssetProxyField;

std::optional<BTAssetProxyRecord> BTAssetProxyRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::assetProxy) return std::nullopt;
    const auto id = BTAssetID::proxyUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    return BTAssetProxyRecord{*id, readAsset(record, Key::proxy),
                              readInteger(record, Key::proxyLongEdge, 0),
                              readFlag(record, Key::proxyIsHDR).value_or(false),
                              readInteger(record, Key::schemaVersion, BTSchema::currentVersion)};
}

void BTAssetProxyRecord::write(Record& record) const {
    setString(record, Key::assetID, uppercaseUUIDString(assetID));
    setAssetCopy(record, proxy, Key::proxy);
    setInteger(record, Key::proxyLongEdge, longEdge);
    setFlag(record, Key::proxyIsHDR, isHDR);
    setInteger(record, Key::schemaVersion, schemaVersion);
}

platform::cloud::RecordID BTAssetProxyRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::proxyRecordName(assetID), zone};
}

Record BTAssetProxyRecord::newRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::assetProxy, *this, zone);
}

}  // namespace librarykit

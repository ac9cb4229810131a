// The cloud format of the suite's synced documents: the container, the two
// zones per application ("SuiteDocs-" + key and that + "-bytes"), the record
// types and names, the platform texts. Constants and pure functions only; any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/values/Identifiers.hpp"

namespace suitesyncdocuments {

namespace SuiteDocsSchema {

inline constexpr std::string_view containerIdentifier = platform::Entitlements::programContainer;
inline constexpr std::string_view zonePrefix = "SuiteDocs-";
inline constexpr std::string_view bytesZoneSuffix = "-bytes";
inline constexpr std::string_view documentRecordPrefix = "doc-";
inline constexpr std::string_view bytesRecordPrefix = "bytes-";
// The largest thumbnail a reader keeps: larger ones are passed over.
inline constexpr std::uint64_t maxThumbnailBytes = 8 * 1024 * 1024;
// What a record reads as when it has no date: 0001-01-01 00:00:00 UTC.
inline constexpr platform::Date distantPast{-63'114'076'800.0};

namespace RecordType {
inline constexpr std::string_view document = "SDDocument";
inline constexpr std::string_view bytes = "SDDocumentBytes";
// Both types; built once, on first use.
const std::set<std::string>& all();
}  // namespace RecordType

namespace DocumentField {
inline constexpr std::string_view name = "name";
inline constexpr std::string_view relativePath = "relativePath";
inline constexpr std::string_view contentType = "contentType";
inline constexpr std::string_view byteSize = "byteSize";
inline constexpr std::string_view contentHash = "contentHash";
inline constexpr std::string_view modifiedAt = "modifiedAt";
inline constexpr std::string_view deviceID = "deviceID";
inline constexpr std::string_view deviceName = "deviceName";
inline constexpr std::string_view appBuild = "appBuild";
inline constexpr std::string_view thumb = "thumb";
inline constexpr std::string_view appKey = "appKey";
inline constexpr std::string_view platform = "platform";
inline constexpr std::string_view originDeviceID = "originDeviceID";
inline constexpr std::string_view companionOf = "companionOf";
}  // namespace DocumentField

namespace BytesField {
inline constexpr std::string_view content = "content";
inline constexpr std::string_view contentHash = "contentHash";
}  // namespace BytesField

std::string zoneName(std::string_view appKey);
std::string bytesZoneName(std::string_view appKey);
platform::cloud::RecordZoneID zoneID(std::string_view appKey);
platform::cloud::RecordZoneID bytesZoneID(std::string_view appKey);

// Begins with "SuiteDocs-": both zones of every application.
bool isDocumentZoneName(std::string_view zoneName);
// Begins with "SuiteDocs-" and ends with "-bytes". A metadata zone of a key
// that itself ends with "-bytes" passes too: such keys are refused where keys
// are chosen (isUsableAppKey).
bool isBytesZoneName(std::string_view zoneName);
// The key of a metadata zone; none for a content zone, an empty key or any
// other name.
std::optional<std::string> appKeyFromZoneName(std::string_view zoneName);
// A key whose metadata zone cannot be taken for another key's content zone:
// not empty and not ending in "-bytes".
constexpr bool isUsableAppKey(std::string_view key) {
    return !key.empty() && !key.ends_with(bytesZoneSuffix);
}

// The identifier's canonical upper-case text.
std::string idText(const platform::UUID& id);
std::string documentRecordName(const platform::UUID& id);
std::string bytesRecordName(const platform::UUID& id);
// The identifier after the prefix, in either case; none without the prefix
// or when the rest is not a whole UUID text.
std::optional<platform::UUID> documentIDFromRecordName(std::string_view recordName);
std::optional<platform::UUID> documentIDFromBytesRecordName(std::string_view recordName);

}  // namespace SuiteDocsSchema

// The platform of the device that wrote a document version; the raw value is
// what records carry. Peers that do not know a platform read it as absent.
enum class SuitePlatform { iOS, macOS, visionOS, Linux };

inline constexpr std::array<SuitePlatform, 4> allSuitePlatforms{
    SuitePlatform::iOS, SuitePlatform::macOS, SuitePlatform::visionOS, SuitePlatform::Linux};
std::string_view rawValue(SuitePlatform platform);
// Exactly "ios", "macos", "visionos" or "linux"; none for any other text.
std::optional<SuitePlatform> suitePlatform(std::string_view rawValue);

}  // namespace suitesyncdocuments

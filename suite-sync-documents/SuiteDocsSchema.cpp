/*
 * Builds and takes apart the names under which documents live in the cloud, and converts platforms
 * to and from their texts. Each name is a fixed prefix plus a key or an identifier, and the
 * parsing functions undo exactly what the building ones do, so both sides must change together.
 * Nothing here keeps state beyond one constant set.
 */
#include "suite-sync-documents/SuiteDocsSchema.hpp"

#include <cctype>

namespace suitesyncdocuments {

namespace SuiteDocsSchema {

const std::set<std::string>& RecordType::all() {
    static const std::set<std::string> types{std::string(document), std::string(bytes)};
    return types;
}

std::string zoneName(std::string_view appKey) {
    return std::string(zonePrefix) + std::string(appKey);
}

// Extends the metadata zone's name, so the two always share a stem: the key "notes" gives
// "SuiteDocs-notes" and "SuiteDocs-notes-bytes".
std::string bytesZoneName(std::string_view appKey) {
    return zoneName(appKey) + std::string(bytesZoneSuffix);
}

platform::cloud::RecordZoneID zoneID(std::string_view appKey) {
    return {zoneName(appKey), std::string(platform::cloud::currentUserDefaultName)};
}

platform::cloud::RecordZoneID bytesZoneID(std::string_view appKey) {
    return {bytesZoneName(appKey), std::string(platform::cloud::currentUserDefaultName)};
}

bool isDocumentZoneName(std::string_view name) {
    return name.starts_with(zonePrefix);
}

bool isBytesZoneName(std::string_view name) {
    return name.starts_with(zonePrefix) && name.ends_with(bytesZoneSuffix);
}

// The suffix test keeps content zones out: "SuiteDocs-notes" gives "notes",
// "SuiteDocs-notes-bytes" gives none. A key that fails isUsableAppKey therefore does not survive
// the round trip.
std::optional<std::string> appKeyFromZoneName(std::string_view name) {
    if (!name.starts_with(zonePrefix) || name.ends_with(bytesZoneSuffix)) return std::nullopt;
    std::string key(name.substr(zonePrefix.size()));
    if (key.empty()) return std::nullopt;
    return key;
}

std::string idText(const platform::UUID& id) {
    std::string text = id.string();
    // toupper is undefined for negative values, which a plain char may hold; hence the detour
    // through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string documentRecordName(const platform::UUID& id) {
    return std::string(documentRecordPrefix) + idText(id);
}

std::string bytesRecordName(const platform::UUID& id) {
    return std::string(bytesRecordPrefix) + idText(id);
}

namespace {
// The prefix test also guarantees that substr starts within the name, so it cannot throw.
std::optional<platform::UUID> schemaIDAfter(std::string_view prefix, std::string_view name) {
    if (!name.starts_with(prefix)) return std::nullopt;
    return platform::UUID::parse(name.substr(prefix.size()));
}
}  // namespace

std::optional<platform::UUID> documentIDFromRecordName(std::string_view recordName) {
    return schemaIDAfter(documentRecordPrefix, recordName);
}

std::optional<platform::UUID> documentIDFromBytesRecordName(std::string_view recordName) {
    return schemaIDAfter(bytesRecordPrefix, recordName);
}

}  // namespace SuiteDocsSchema

std::string_view rawValue(SuitePlatform platform) {
    switch (platform) {
        case SuitePlatform::iOS:
            return "ios";
        case SuitePlatform::macOS:
            return "macos";
        case SuitePlatform::visionOS:
            return "visionos";
        case SuitePlatform::Linux:
            return "linux";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new platform lacks its text.
    return "";
}

// Searches through rawValue, so both directions share one set of texts. A new platform must also
// be listed in allSuitePlatforms, or its text reads as none. The match is case-sensitive.
std::optional<SuitePlatform> suitePlatform(std::string_view text) {
    for (SuitePlatform platform : allSuitePlatforms)
        if (rawValue(platform) == text) return platform;
    return std::nullopt;
}

}  // namespace suitesyncdocuments

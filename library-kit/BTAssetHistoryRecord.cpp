#include "library-kit/BTAssetHistoryRecord.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/JSONString.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::AssetHistoryField;
using platform::cloud::field;
using H = BTAssetHistoryRecord;

// The versions and what the writer derives from them (their count, the
// newest's date) follow the table by hand: writing merges with the record's.
constexpr platform::cloud::RecordField<H> kFields[] = {
    field<&H::assetID, codec::writeOnly<codec::uuidText>>(Key::assetID),
    field<&H::schemaVersion, codec::integer>(Key::schemaVersion),
};

using platform::appendJSONString;

// "yyyy-MM-ddTHH:mm:ss.SSSZ" of whole milliseconds since 1970.
std::string savedAtText(std::int64_t ms) {
    std::int64_t seconds = ms / 1000;
    std::int64_t fraction = ms % 1000;
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    auto text = platform::Date::fromUnixTime(double(seconds)).iso8601(false);
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", int(fraction));
    text.insert(text.size() - 1, digits);
    return text;
}

// One version's object, keys sorted; false (and `out` unfinished) when a
// text is not UTF-8.
bool appendVersionJSON(std::string& out, const BTHistoryVersion& version) {
    if ((version.origin && !platform::Text::isValidUTF8(*version.origin)) ||
        !platform::Text::isValidUTF8(version.payload))
        return false;
    out += '{';
    if (version.origin) {
        out += "\"origin\":";
        appendJSONString(out, *version.origin);
        out += ',';
    }
    out += "\"payload\":";
    appendJSONString(out, version.payload);
    out += ",\"savedAt\":";
    appendJSONString(out, savedAtText(version.savedAtMilliseconds()));
    out += '}';
    return true;
}

}  // namespace

BTAssetHistoryRecord BTAssetHistoryRecord::make(platform::UUID assetID,
                                                std::vector<BTHistoryVersion> versions,
                                                std::int64_t schemaVersion) {
    return {assetID, normalize(std::move(versions)), schemaVersion};
}

std::vector<BTHistoryVersion> BTAssetHistoryRecord::normalize(
    std::vector<BTHistoryVersion> versions) {
    std::ranges::stable_sort(versions,
                             [](const auto& a, const auto& b) { return a.savedAt > b.savedAt; });
    if (versions.size() > BTSchema::maxHistoryVersions)
        versions.resize(BTSchema::maxHistoryVersions);
    // The array's length from each version's length alone: "[", the elements
    // with a comma between, "]". A version that cannot be encoded makes the
    // array "[]", which is within the bound: then nothing is dropped.
    std::vector<std::size_t> lengths;
    lengths.reserve(versions.size());
    std::size_t total = 1;
    std::string element;
    for (const auto& version : versions) {
        element.clear();
        if (!appendVersionJSON(element, version)) return versions;
        lengths.push_back(element.size());
        total += element.size() + 1;
    }
    std::size_t count = versions.size();
    if (count == 0) return versions;
    while (count >= 2 && total > BTSchema::maxHistoryJSONBytes) {
        --count;
        total -= lengths[count] + 1;
    }
    versions.resize(count);
    return versions;
}

std::vector<BTHistoryVersion> BTAssetHistoryRecord::merge(
    const std::vector<BTHistoryVersion>& mine, const std::vector<BTHistoryVersion>& theirs) {
    std::vector<BTHistoryVersion> merged;
    std::set<std::string> seen;
    for (const auto* list : {&mine, &theirs})
        for (const auto& version : *list)
            if (seen.insert(version.identityKey()).second) merged.push_back(version);
    return normalize(std::move(merged));
}

std::string BTAssetHistoryRecord::encodeVersions(const std::vector<BTHistoryVersion>& versions) {
    std::string out = "[";
    for (const auto& version : versions) {
        if (out.size() > 1) out += ',';
        if (!appendVersionJSON(out, version)) return "[]";
    }
    out += ']';
    return out;
}

std::expected<std::vector<BTHistoryVersion>, std::string>
BTAssetHistoryRecord::decodeVersionsChecked(std::string_view text) {
    if (text.empty()) return std::vector<BTHistoryVersion>{};
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::unexpected("not a JSON array");
    std::vector<BTHistoryVersion> versions;
    for (const auto& item : json) {
        if (!item.is_object()) return std::unexpected("a version is not an object");
        const auto savedAt = item.find("savedAt");
        const auto payload = item.find("payload");
        if (savedAt == item.end() || !savedAt->is_string() || payload == item.end() ||
            !payload->is_string())
            return std::unexpected("savedAt or payload missing");
        const auto& dateText = savedAt->get_ref<const std::string&>();
        const auto date = platform::Date::parseISO8601(dateText);
        if (!date) return std::unexpected("data non ISO-8601: " + dateText);
        BTHistoryVersion version{*date, std::nullopt, payload->get<std::string>()};
        if (const auto origin = item.find("origin"); origin != item.end() && !origin->is_null()) {
            if (!origin->is_string()) return std::unexpected("origin is not a string");
            version.origin = origin->get<std::string>();
        }
        versions.push_back(std::move(version));
    }
    return versions;
}

std::vector<BTHistoryVersion> BTAssetHistoryRecord::decodeVersions(std::string_view text) {
    return decodeVersionsChecked(text).value_or(std::vector<BTHistoryVersion>{});
}

bool BTAssetHistoryRecord::hasNewVersions(const std::vector<BTHistoryVersion>& mine,
                                          const std::vector<BTHistoryVersion>& theirs) {
    std::set<std::string> known;
    for (const auto& version : theirs) known.insert(version.identityKey());
    return std::ranges::any_of(mine,
                               [&](const auto& v) { return !known.contains(v.identityKey()); });
}

std::optional<BTAssetHistoryRecord> BTAssetHistoryRecord::read(const Record& record) {
    if (record.recordType() != BTSchema::RecordType::assetHistory) return std::nullopt;
    const auto id = BTAssetID::historyUUID(record.recordID().recordName);
    if (!id) return std::nullopt;
    BTAssetHistoryRecord value;
    value.assetID = *id;
    value.versions = decodeVersions(readString(record, Key::versions));
    readFields(kFields, record, value);
    return value;
}

void BTAssetHistoryRecord::write(Record& record) const {
    const auto merged = merge(versions, decodeVersions(readString(record, Key::versions)));
    writeFields(kFields, *this, record);
    setString(record, Key::versions, encodeVersions(merged));
    setInteger(record, Key::versionCount, std::int64_t(merged.size()));
    setOrRemove(record, Key::latestVersionAt,
                merged.empty() ? std::nullopt : std::optional(merged.front().savedAt));
}

platform::cloud::RecordID BTAssetHistoryRecord::recordID(
    const platform::cloud::RecordZoneID& zone) const {
    return {BTAssetID::historyRecordName(assetID), zone};
}

Record BTAssetHistoryRecord::makeRecord(const platform::cloud::RecordZoneID& zone) const {
    return newRecordOf(BTSchema::RecordType::assetHistory, *this, zone);
}

}  // namespace librarykit

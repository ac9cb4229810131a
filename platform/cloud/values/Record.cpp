#include "platform/cloud/values/Record.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace platform::cloud {

using nlohmann::json;

Record::Record(std::string recordType, RecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {
    if (recordType_ == shareRecordType) share_.emplace();
}

Record Record::makeShare(RecordID recordID) {
    return Record(std::string(shareRecordType), std::move(recordID));
}

Record Record::makeZoneWideShare(RecordZoneID zoneID) {
    return makeShare(RecordID{std::string(zoneWideShareRecordName), std::move(zoneID)});
}

const FieldValue* Record::get(std::string_view key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
}

std::optional<bool> Record::boolean(std::string_view key) const {
    if (const auto* i = get<std::int64_t>(key)) return *i != 0;
    if (const auto* b = get<bool>(key)) return *b;
    return std::nullopt;
}

void Record::set(std::string key, FieldValue value) {
    changedKeys_.insert(key);
    fields_.insert_or_assign(std::move(key), std::move(value));
}

void Record::remove(const std::string& key) {
    changedKeys_.insert(key);
    fields_.erase(key);
}

std::vector<std::string> Record::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(fields_.size());
    for (const auto& [key, value] : fields_) keys.push_back(key);
    return keys;
}

std::size_t Record::fieldBytes() const {
    std::size_t n = 0;
    for (const auto& [key, value] : fields_) n += key.size() + valueBytes(value);
    return n;
}

Bytes Record::encodeSystemFields() const {
    json j = {{"qmsf", 1},
              {"type", recordType_},
              {"zone", recordID_.zoneID.zoneName},
              {"owner", recordID_.zoneID.ownerName},
              {"name", recordID_.recordName}};
    if (system_.recordChangeTag) j["tag"] = *system_.recordChangeTag;
    if (system_.creationDate) j["created"] = system_.creationDate->secondsSinceReferenceDate;
    if (system_.creatorUserRecordID) j["creator"] = system_.creatorUserRecordID->recordName;
    if (system_.modificationDate)
        j["modified"] = system_.modificationDate->secondsSinceReferenceDate;
    if (system_.lastModifiedUserRecordID)
        j["modifier"] = system_.lastModifiedUserRecordID->recordName;
    std::string text = j.dump();
    return Bytes(text.begin(), text.end());
}

namespace {

const std::string* stringMember(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Absent is fine; present must be a string. False when present and wrong.
bool optionalString(const json& j, const char* key, std::optional<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool optionalDate(const json& j, const char* key, std::optional<Date>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number()) return false;
    double seconds = it->get<double>();
    if (!std::isfinite(seconds)) return false;
    out = Date::fromReference(seconds);
    return true;
}

bool optionalUser(const json& j, const char* key, std::optional<RecordID>& out) {
    std::optional<std::string> name;
    if (!optionalString(j, key, name)) return false;
    if (name) out = RecordID{*name, RecordZoneID{}};
    return true;
}

}  // namespace

std::optional<Record> Record::decodeSystemFields(std::span<const std::uint8_t> blob) {
    json j = json::parse(blob.begin(), blob.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto version = j.find("qmsf");
    if (version == j.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
        return std::nullopt;
    const auto* type = stringMember(j, "type");
    const auto* zone = stringMember(j, "zone");
    const auto* owner = stringMember(j, "owner");
    const auto* name = stringMember(j, "name");
    if (!type || !zone || !owner || !name || type->empty() || zone->empty() || owner->empty() ||
        name->empty())
        return std::nullopt;
    SystemFields fields;
    if (!optionalString(j, "tag", fields.recordChangeTag) ||
        !optionalDate(j, "created", fields.creationDate) ||
        !optionalDate(j, "modified", fields.modificationDate) ||
        !optionalUser(j, "creator", fields.creatorUserRecordID) ||
        !optionalUser(j, "modifier", fields.lastModifiedUserRecordID))
        return std::nullopt;
    Record record(*type, RecordID{*name, RecordZoneID{*zone, *owner}});
    record.system_ = std::move(fields);
    return record;
}

}  // namespace platform::cloud

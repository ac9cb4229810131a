/*
 * Edits and measures a record's fields, and converts its system fields to and from a compact
 * versioned JSON blob. Both set and remove note the key they touch, so a deletion leaves a trace
 * after the field is gone. The blob carries type, identity, change tag, dates and users, but no
 * field values. It is written by hand, member by member, yet read through the JSON library, so the
 * writer has to keep to strict JSON and to the types the reader checks.
 */
#include "platform/cloud/values/Record.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace platform::cloud {

using nlohmann::json;

Record::Record(std::string recordType, RecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {
    // Tests the member because the parameter has been moved from. Every way of making a share
    // comes through here, decodeSystemFields included, so share_ is there for each.
    if (recordType_ == shareRecordType) share_.emplace();
}

Record Record::makeShare(RecordID recordID) {
    return Record(std::string(shareRecordType), std::move(recordID));
}

Record Record::makeZoneWideShare(RecordZoneID zoneID) {
    // The fixed record name leaves a zone just one possible ID for such a share.
    return makeShare(RecordID{std::string(zoneWideShareRecordName), std::move(zoneID)});
}

const FieldValue* Record::get(std::string_view key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
}

// A Boolean may be held as an integer, so both forms are read: 0 is false, any other integer true.
// An absent key or another type gives none, which callers must tell apart from false.
std::optional<bool> Record::boolean(std::string_view key) const {
    if (const auto* i = get<std::int64_t>(key)) return *i != 0;
    if (const auto* b = get<bool>(key)) return *b;
    return std::nullopt;
}

void Record::set(std::string key, FieldValue value) {
    // Must come before the next line, which moves key away. The key counts as changed even when
    // the value is the same as before.
    changedKeys_.insert(key);
    fields_.insert_or_assign(std::move(key), std::move(value));
}

void Record::remove(const std::string& key) {
    // Noted even if the record has no such field.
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
    // Key names count too: "title" holding "t-r0" adds 5 + 4 = 9.
    for (const auto& [key, value] : fields_) n += key.size() + valueBytes(value);
    return n;
}

namespace {

// The same text `json::dump` makes of these members, without building a json
// object: strings escaped as it escapes them, numbers through its writer.
void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass as they are, so UTF-8 text stays unescaped.
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // Flushes the plain run before the escape. For a"b this writes a, then the escaped quote,
        // and the append after the loop adds b.
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The remaining control bytes take four hex digits: 0x1F gives 001f, in lower case
                // as the library writes it.
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

// Collects members into one object text. The caller gives them in sorted order and adds the
// closing brace.
struct MemberWriter {
    std::string text = "{";
    void key(std::string_view name) {
        // The brace is already there, so only a length above 1 means that a member came before.
        if (text.size() > 1) text += ',';
        appendJSONString(text, name);
        text += ':';
    }
    void string(std::string_view name, std::string_view value) {
        key(name);
        appendJSONString(text, value);
    }
    void number(std::string_view name, double value) {
        key(name);
        // JSON has no NaN or infinity; dump writes null for them as well.
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        std::array<char, 64> digits{};
        // The library's own writer gives the shortest digits that read back as the same double. It
        // adds no terminating zero, so the length comes from the returned end.
        char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        text.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }
};

}  // namespace

Bytes Record::encodeSystemFields() const {
    // Members in the sorted order `json::dump` writes them.
    MemberWriter w;
    w.text.reserve(160 + recordType_.size() + recordID_.recordName.size());
    // An unset field is left out rather than written as null, because the decoder accepts absence
    // but refuses null.
    if (system_.creationDate) w.number("created", system_.creationDate->secondsSinceReferenceDate);
    // Only the user's record name is stored; decoding puts it in the default zone.
    if (system_.creatorUserRecordID) w.string("creator", system_.creatorUserRecordID->recordName);
    if (system_.modificationDate)
        w.number("modified", system_.modificationDate->secondsSinceReferenceDate);
    if (system_.lastModifiedUserRecordID)
        w.string("modifier", system_.lastModifiedUserRecordID->recordName);
    w.string("name", recordID_.recordName);
    w.string("owner", recordID_.zoneID.ownerName);
    w.key("qmsf");
    // Written directly, since number() would give "1.0", which the decoder refuses as not an
    // integer.
    w.text += '1';
    if (system_.recordChangeTag) w.string("tag", *system_.recordChangeTag);
    w.string("type", recordType_);
    w.string("zone", recordID_.zoneID.zoneName);
    w.text += '}';
    return Bytes(w.text.begin(), w.text.end());
}

namespace {

// The result points into j and lasts no longer than it.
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

// Follows the rule of optionalString, for any JSON number, whole or fractional.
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

// Gives a record only if the version is 1, the four identity texts are present and not empty, and
// each optional member is absent or well formed. Unlike the change token reader, it lets unknown
// members pass.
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
    // Stops at the first malformed member; the partly filled fields are dropped with the return.
    if (!optionalString(j, "tag", fields.recordChangeTag) ||
        !optionalDate(j, "created", fields.creationDate) ||
        !optionalDate(j, "modified", fields.modificationDate) ||
        !optionalUser(j, "creator", fields.creatorUserRecordID) ||
        !optionalUser(j, "modifier", fields.lastModifiedUserRecordID))
        return std::nullopt;
    // Fields are filled apart and moved in last, so no half-decoded record gets out. Nothing goes
    // through set, so decoding itself marks no key as changed.
    Record record(*type, RecordID{*name, RecordZoneID{*zone, *owner}});
    record.system_ = std::move(fields);
    return record;
}

}  // namespace platform::cloud

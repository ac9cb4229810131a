// A record: its type and identifier, its fields, the keys changed since it
// was made, decoded or received, and the server's system fields (change tag,
// dates, creator and last modifier). A share is a record of type
// "cloudkit.share" that carries ShareData. Value type; one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/cloud/values/FieldValue.hpp"
#include "platform/cloud/values/Identifiers.hpp"
#include "platform/cloud/values/Share.hpp"

namespace platform::cloud {

// What the server stamps on a record; absent on a record never saved.
struct SystemFields {
    std::optional<std::string> recordChangeTag;
    std::optional<Date> creationDate;
    std::optional<Date> modificationDate;
    std::optional<RecordID> creatorUserRecordID;
    std::optional<RecordID> lastModifiedUserRecordID;
    bool operator==(const SystemFields&) const = default;
};

class Record {
public:
    Record(std::string recordType, RecordID recordID);
    // A share of the record hierarchy in `recordID`'s zone, and the zone-wide
    // share of a zone ("cloudkit.zoneshare").
    static Record makeShare(RecordID recordID);
    static Record makeZoneWideShare(RecordZoneID zoneID);

    const std::string& recordType() const { return recordType_; }
    const RecordID& recordID() const { return recordID_; }

    // nullptr: absent (or, typed, of another kind).
    const FieldValue* get(std::string_view key) const;
    template <class T>
    const T* get(std::string_view key) const {
        const FieldValue* value = get(key);
        return value ? std::get_if<T>(value) : nullptr;
    }
    // Any integer or Boolean as a Boolean; none when absent or of another kind.
    std::optional<bool> boolean(std::string_view key) const;
    void set(std::string key, FieldValue value);
    void remove(const std::string& key);
    // Every field at once, as received from the server: none is marked changed.
    void setReceivedFields(std::map<std::string, FieldValue, std::less<>> fields) {
        fields_ = std::move(fields);
        changedKeys_.clear();
    }

    std::vector<std::string> allKeys() const;  // sorted
    const std::set<std::string>& changedKeys() const { return changedKeys_; }
    void clearChangedKeys() { changedKeys_.clear(); }
    const std::map<std::string, FieldValue, std::less<>>& fields() const { return fields_; }
    // Key bytes plus value bytes of every field, the server's measure.
    std::size_t fieldBytes() const;

    const std::optional<std::string>& recordChangeTag() const { return system_.recordChangeTag; }
    const std::optional<Date>& creationDate() const { return system_.creationDate; }
    const std::optional<Date>& modificationDate() const { return system_.modificationDate; }
    const std::optional<RecordID>& creatorUserRecordID() const {
        return system_.creatorUserRecordID;
    }
    const std::optional<RecordID>& lastModifiedUserRecordID() const {
        return system_.lastModifiedUserRecordID;
    }
    const SystemFields& systemFields() const { return system_; }
    void setSystemFields(SystemFields fields) { system_ = std::move(fields); }

    // The system fields as a versioned UTF-8 JSON blob, and back; a damaged
    // blob gives none, never a half record.
    Bytes encodeSystemFields() const;
    static std::optional<Record> decodeSystemFields(std::span<const std::uint8_t> blob);

    // Non-null only for a share record.
    ShareData* share() { return share_ ? &*share_ : nullptr; }
    const ShareData* share() const { return share_ ? &*share_ : nullptr; }
    void setShare(ShareData data) { share_ = std::move(data); }

    bool operator==(const Record&) const = default;

private:
    std::string recordType_;
    RecordID recordID_;
    std::map<std::string, FieldValue, std::less<>> fields_;
    std::set<std::string> changedKeys_;
    SystemFields system_;
    std::optional<ShareData> share_;
};

}  // namespace platform::cloud

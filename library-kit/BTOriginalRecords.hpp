// The exchange of full-resolution originals: a device's request for a photo's
// original ("BTOriginalRequest", one per photo and requesting device) and the
// uploaded original ("BTOriginalPayload", one per photo, expired seven days
// after its upload). Value types; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace librarykit {

enum class BTOriginalRequestState { pending, approved, fulfilled, denied };
std::string_view storedText(BTOriginalRequestState state);
// Any other text is pending.
BTOriginalRequestState originalRequestState(std::string_view text);

struct BTOriginalRequestRecord {
    platform::UUID assetID;
    platform::UUID requesterDeviceID;
    std::optional<std::string> requesterName;
    std::string fileName;
    platform::Date requestedAt;
    BTOriginalRequestState state = BTOriginalRequestState::pending;
    std::optional<platform::Date> decidedAt;
    std::int64_t schemaVersion = 1;

    // None for another type or a malformed name; `now` stands in for a
    // missing request time.
    static std::optional<BTOriginalRequestRecord> read(const platform::cloud::Record& record,
                                                       platform::Date now);
    // All eight keys; an absent name or decision date is removed.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record newRecord(const platform::cloud::RecordZoneID& zone) const;

    bool operator==(const BTOriginalRequestRecord&) const = default;
};

struct BTOriginalPayloadRecord {
    platform::UUID assetID;
    std::optional<platform::cloud::Asset> original;
    std::string fileName;
    std::int64_t byteSize = 0;
    std::optional<platform::UUID> uploaderDeviceID;
    platform::Date uploadedAt;
    std::int64_t schemaVersion = 1;

    // None for another type or a name that is no payload name; `now` stands
    // in for a missing upload time.
    static std::optional<BTOriginalPayloadRecord> read(const platform::cloud::Record& record,
                                                       platform::Date now);
    // The original only when present; an absent uploader is removed.
    void write(platform::cloud::Record& record) const;
    platform::cloud::RecordID recordID(const platform::cloud::RecordZoneID& zone) const;
    platform::cloud::Record makeRecord(const platform::cloud::RecordZoneID& zone) const;

    // More than 604,800 s after the upload.
    bool isExpired(platform::Date at) const;

    bool operator==(const BTOriginalPayloadRecord&) const = default;
};

}  // namespace librarykit

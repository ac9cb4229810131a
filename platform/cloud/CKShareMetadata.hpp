// The shapes the share-link and share-participant code reads: a zone's
// identity, a person's name parts and a participant's role are the cloud
// values themselves; a user identity, a participant and a share link's
// metadata keep the flat form that code reads. Value types; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/cloud/values/Share.hpp"

namespace platform::cloud {

using CKRecordZoneID = RecordZoneID;
using CKShareParticipantRole = ParticipantRole;

struct CKUserIdentity {
    std::optional<std::string> userRecordName;
    std::optional<PersonNameComponents> nameComponents;
    std::optional<std::string> emailAddress;  // of the lookup information
    std::optional<std::string> phoneNumber;   // of the lookup information
    bool operator==(const CKUserIdentity&) const = default;
};

struct CKShareParticipant {
    CKUserIdentity userIdentity;
    CKShareParticipantRole role = CKShareParticipantRole::unknown;
    bool operator==(const CKShareParticipant&) const = default;
};

// What opening a share link hands the program.
struct CKShareMetadata {
    std::string containerIdentifier;
    CKRecordZoneID zoneID;  // the zone of the share record
    CKUserIdentity ownerIdentity;
    CKShareParticipantRole participantRole = CKShareParticipantRole::unknown;
    bool operator==(const CKShareMetadata&) const = default;
};

}  // namespace platform::cloud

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
    ParticipantPermission participantPermission = ParticipantPermission::unknown;  // the reader's
    std::optional<std::string> title;  // the share's own title, when it has one
    bool operator==(const CKShareMetadata&) const = default;
};

}  // namespace platform::cloud

namespace platform::cloud {

// The flat form of what a link opened, and back; the flat form names a
// zone-wide share.
inline CKShareMetadata flatShareMetadata(const ShareMetadata& metadata) {
    CKShareMetadata flat;
    flat.containerIdentifier = metadata.containerIdentifier;
    flat.zoneID = metadata.zoneID;
    const auto& owner = metadata.ownerIdentity;
    if (owner.userRecordID) flat.ownerIdentity.userRecordName = owner.userRecordID->recordName;
    flat.ownerIdentity.nameComponents = owner.nameComponents;
    if (owner.lookupInfo) {
        flat.ownerIdentity.emailAddress = owner.lookupInfo->emailAddress;
        flat.ownerIdentity.phoneNumber = owner.lookupInfo->phoneNumber;
    }
    flat.participantRole = metadata.participantRole;
    flat.participantPermission = metadata.participantPermission;
    flat.title = metadata.title;
    return flat;
}

inline ShareMetadata zoneShareMetadata(const CKShareMetadata& flat) {
    ShareMetadata metadata;
    metadata.containerIdentifier = flat.containerIdentifier;
    metadata.zoneID = flat.zoneID;
    metadata.share = RecordID{std::string(zoneWideShareRecordName), flat.zoneID};
    metadata.participantRole = flat.participantRole;
    metadata.participantPermission = flat.participantPermission;
    if (flat.ownerIdentity.userRecordName)
        metadata.ownerIdentity.userRecordID =
            RecordID{*flat.ownerIdentity.userRecordName, RecordZoneID{}};
    metadata.ownerIdentity.nameComponents = flat.ownerIdentity.nameComponents;
    if (flat.ownerIdentity.emailAddress || flat.ownerIdentity.phoneNumber)
        metadata.ownerIdentity.lookupInfo =
            LookupInfo{flat.ownerIdentity.emailAddress, flat.ownerIdentity.phoneNumber};
    metadata.title = flat.title;
    return metadata;
}

}  // namespace platform::cloud

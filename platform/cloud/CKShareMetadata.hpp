// The plain values that stand for the cloud service's share records until
// that service exists here: a record zone's identity, a person's name parts,
// a user identity, a share participant and the metadata of a share link.
// Value types; any thread.
#pragma once

#include <optional>
#include <string>

namespace platform::cloud {

struct CKRecordZoneID {
    std::string zoneName;
    std::string ownerName;
    bool operator==(const CKRecordZoneID&) const = default;
};

struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;
    bool operator==(const PersonNameComponents&) const = default;

    // The default style: the parts that are present, prefix to suffix,
    // separated by single spaces; the nickname only when nothing else is.
    std::string formatted() const;
};

struct CKUserIdentity {
    std::optional<std::string> userRecordName;
    std::optional<PersonNameComponents> nameComponents;
    std::optional<std::string> emailAddress;  // of the lookup information
    std::optional<std::string> phoneNumber;   // of the lookup information
    bool operator==(const CKUserIdentity&) const = default;
};

enum class CKShareParticipantRole { unknown, owner, privateUser, publicUser };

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

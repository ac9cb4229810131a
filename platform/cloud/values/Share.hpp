// The values of shares: people's names and identities, participants with
// their role, permission and acceptance, the share data a share record
// carries and the metadata a share link opens. Value types; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

struct PersonNameComponents {
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nickname;
    bool operator==(const PersonNameComponents&) const = default;

    // Given, middle and family names joined by single spaces, empty parts
    // dropped; the nickname when none is left.
    std::string formatted() const {
        std::string name;
        for (const auto* part : {&givenName, &middleName, &familyName}) {
            if (!*part || (*part)->empty()) continue;
            if (!name.empty()) name += ' ';
            name += **part;
        }
        if (name.empty() && nickname) name = *nickname;
        return name;
    }
};

struct LookupInfo {
    std::optional<std::string> emailAddress;
    std::optional<std::string> phoneNumber;
    bool operator==(const LookupInfo&) const = default;
};

struct UserIdentity {
    std::optional<RecordID> userRecordID;
    std::optional<LookupInfo> lookupInfo;
    std::optional<PersonNameComponents> nameComponents;
    bool operator==(const UserIdentity&) const = default;
};

enum class ParticipantRole { unknown = 0, owner = 1, privateUser = 3, publicUser = 4 };
enum class ParticipantPermission { unknown = 0, none = 1, readOnly = 2, readWrite = 3 };
enum class ParticipantAcceptance { unknown = 0, pending = 1, accepted = 2, removed = 3 };

struct ShareParticipant {
    // Unique within its share and kept for the participant's life in it,
    // leaving and accepting again included; empty until the share is saved.
    std::string participantID;
    UserIdentity userIdentity;
    ParticipantRole role = ParticipantRole::unknown;
    ParticipantPermission permission = ParticipantPermission::unknown;
    ParticipantAcceptance acceptanceStatus = ParticipantAcceptance::unknown;
    bool operator==(const ShareParticipant&) const = default;
};

struct ShareData {
    ParticipantPermission publicPermission = ParticipantPermission::none;
    std::vector<ShareParticipant> participants;  // in the order the owner added them
    std::optional<std::string> url;              // set by the first save
    ShareParticipant owner;
    std::optional<ShareParticipant> currentUserParticipant;

    // Adds one not yet listed (by user record, e-mail or phone); false when listed.
    bool addParticipant(ShareParticipant participant);
    // Removes the one with this identity; false when none matched.
    bool removeParticipant(const ShareParticipant& participant);
    bool operator==(const ShareData&) const = default;
};

struct ShareMetadata {
    std::string containerIdentifier;
    RecordID share;  // the share record's identifier
    RecordZoneID zoneID;
    ParticipantRole participantRole = ParticipantRole::unknown;
    ParticipantAcceptance participantStatus = ParticipantAcceptance::unknown;
    ParticipantPermission participantPermission = ParticipantPermission::unknown;
    UserIdentity ownerIdentity;
    std::optional<std::string> title;  // the share's own title, when it has one
    bool operator==(const ShareMetadata&) const = default;
};

// The record type and names of share records and the keys they carry.
inline constexpr std::string_view shareRecordType = "cloudkit.share";
inline constexpr std::string_view zoneWideShareRecordName = "cloudkit.zoneshare";
inline constexpr std::string_view shareTitleKey = "cloudkit.title";
inline constexpr std::string_view shareTypeKey = "cloudkit.type";
inline constexpr std::string_view shareThumbnailKey = "cloudkit.thumbnailImageData";

}  // namespace platform::cloud

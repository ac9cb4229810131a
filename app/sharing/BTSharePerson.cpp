#include "app/sharing/BTSharePerson.hpp"

namespace quillmarsh {

BTSharePerson::BTSharePerson(const platform::cloud::ShareParticipant& participant)
    : id(identity(participant)),
      name(displayName(participant)),
      permission(participant.permission),
      acceptance(participant.acceptanceStatus),
      isOwner(participant.role == platform::cloud::ParticipantRole::owner) {}

std::string BTSharePerson::identity(const platform::cloud::ShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    if (identity.userRecordID) return identity.userRecordID->recordName;
    if (identity.lookupInfo) {
        if (identity.lookupInfo->emailAddress) return *identity.lookupInfo->emailAddress;
        if (identity.lookupInfo->phoneNumber) return *identity.lookupInfo->phoneNumber;
    }
    return {};
}

std::optional<std::string> BTSharePerson::displayName(
    const platform::cloud::ShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    if (identity.nameComponents) {
        if (auto name = identity.nameComponents->formatted(); !name.empty()) return name;
    }
    if (identity.lookupInfo) {
        const auto& mail = identity.lookupInfo->emailAddress;
        if (mail && !mail->empty()) return mail;
        const auto& phone = identity.lookupInfo->phoneNumber;
        if (phone && !phone->empty()) return phone;
    }
    return std::nullopt;
}

}  // namespace quillmarsh

#include "app/sharing/BTSharePerson.hpp"

namespace quillmarsh {

std::optional<std::string> BTSharePerson::displayName(
    const platform::cloud::CKShareParticipant& participant) {
    const auto& identity = participant.userIdentity;
    if (identity.nameComponents) {
        if (auto name = identity.nameComponents->formatted(); !name.empty()) return name;
    }
    if (identity.emailAddress && !identity.emailAddress->empty()) return identity.emailAddress;
    if (identity.phoneNumber && !identity.phoneNumber->empty()) return identity.phoneNumber;
    return std::nullopt;
}

}  // namespace quillmarsh

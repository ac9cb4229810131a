// One participant of a folder share as the rest of the program sees it, and
// the rules that identify and name a participant. Value type; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/cloud/values/Share.hpp"

namespace quillmarsh {

struct BTSharePerson {
    // By identity(): the user record, else the e-mail address (even when
    // empty), else the phone number, else "". Several unknown people share "".
    std::string id;
    std::optional<std::string> name;
    platform::cloud::ParticipantPermission permission =
        platform::cloud::ParticipantPermission::unknown;
    platform::cloud::ParticipantAcceptance acceptance =
        platform::cloud::ParticipantAcceptance::unknown;
    bool isOwner = false;
    bool operator==(const BTSharePerson&) const = default;

    BTSharePerson() = default;
    explicit BTSharePerson(const platform::cloud::ShareParticipant& participant);

    // The identity rule alone.
    static std::string identity(const platform::cloud::ShareParticipant& participant);
    // The formatted name of the identity, else its e-mail address, else its
    // telephone number (each only when not empty), else none.
    static std::optional<std::string> displayName(
        const platform::cloud::ShareParticipant& participant);
};

}  // namespace quillmarsh

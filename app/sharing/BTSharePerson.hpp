// One participant of a folder share as the rest of the program sees it, and
// the rules that identify and name a participant. Value type; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/cloud/CKShareMetadata.hpp"

namespace quillmarsh {

struct BTSharePerson {
    std::string id;
    std::optional<std::string> name;
    bool isOwner = false;
    bool operator==(const BTSharePerson&) const = default;

    // The formatted name of the identity, else its e-mail address, else its
    // telephone number (each only when not empty), else none.
    static std::optional<std::string> displayName(
        const platform::cloud::CKShareParticipant& participant);
};

}  // namespace quillmarsh

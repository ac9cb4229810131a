// Who may open a gallery shared as a cloud share. Value type; any thread.
#pragma once

#include "app/publishing/PublishRawValue.hpp"

namespace quillmarsh {

enum class PublishLinkAccess {
    anyoneWithLink,
    invitedOnly,  // only the people invited to the share
};

template <>
struct PublishRawValues<PublishLinkAccess> {
    // Every case, in this order; the stored forms.
    static constexpr std::array cases{
        std::pair{PublishLinkAccess::anyoneWithLink, std::string_view("anyoneWithLink")},
        std::pair{PublishLinkAccess::invitedOnly, std::string_view("invitedOnly")},
    };
};

}  // namespace quillmarsh

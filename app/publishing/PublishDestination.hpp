// Where a new gallery is published: shared as a cloud share, or as a public
// web page. Value type; any thread.
#pragma once

#include "app/publishing/PublishRawValue.hpp"

namespace quillmarsh {

enum class PublishDestination {
    iCloudShare,  // a share of a record zone of its own, opened in the program
    publicWeb,    // public records read by a web page, opened in any browser
};

template <>
struct PublishRawValues<PublishDestination> {
    // Every case, in this order; the stored forms.
    static constexpr std::array cases{
        std::pair{PublishDestination::iCloudShare, std::string_view("iCloudShare")},
        std::pair{PublishDestination::publicWeb, std::string_view("publicWeb")},
    };
};

}  // namespace quillmarsh

// Finds the page renderer that the sibling page-layout application carries
// for IDML files and announces at launch whether it is there. Stateless; any
// thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/URL.hpp"

namespace quillmarsh {

class PageLayoutHelper {
public:
    static constexpr std::string_view helperRelativePath = "Contents/Helpers/tm-render";

    PageLayoutHelper() = delete;

    // The helper named by PreferencesDefaults::pageLayoutHelper when that is set (none when the
    // file there is not executable), else the one inside the application.
    static std::optional<platform::URL> executableURL();
    // The installed page-layout application; none, as no application on this
    // system registers its identifier.
    static std::optional<platform::URL> applicationURL();
    // Whether the file is an IDML document (by extension, any case).
    static bool handles(const platform::URL& url);
    // Logs whether the helper is installed.
    static void announceAvailability();
};

}  // namespace quillmarsh

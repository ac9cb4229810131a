// The texts of the views that show a suite application's documents or a
// Zelko collection in the grid's place, localised. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/siblings/SuiteApp.hpp"

namespace quillmarsh {

// Empty while the application is available or the key names none.
std::string suiteAppBannerText(std::string_view appKey, SuiteAppAvailability availability);
// The hint under "No documents"; empty when the key names no application.
std::string suiteAppEmptyHint(std::string_view appKey);
std::string suiteNodeToolbarCountText(std::int64_t count);
// The second line of an application's row in the Apps section; `libraryCount`
// is given for the Zelko application only.
std::string suiteAppRowSubtitle(std::int64_t count, std::int64_t bytes,
                                std::optional<std::int64_t> libraryCount);
// The tooltip of an application's row and of its toolbar count.
std::string suiteAppRowTooltip(std::string_view appName);
std::string zelkoCollectionToolbarCountText(std::int64_t shown, std::int64_t total);
// The line of the empty state and the smaller line under it (may be empty).
struct ZelkoEmptyStateTexts {
    std::string title;
    std::string detail;
};
ZelkoEmptyStateTexts zelkoCollectionEmptyStateTexts(std::int64_t total);

}  // namespace quillmarsh

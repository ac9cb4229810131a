// The texts and symbols of the views that show a suite application's
// documents or a Zelko collection in the grid's place, localised. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/siblings/SuiteApp.hpp"

namespace quillmarsh {

// Empty while the application is available or the key names none.
std::string suiteAppBannerText(std::string_view appKey, SuiteAppAvailability availability);
// The hint under "No documents"; empty when the key names no application.
std::string suiteAppEmptyHint(std::string_view appKey);
// The symbol over "No documents": the application's own, or "doc" when the
// key names none.
std::string_view suiteAppEmptySymbol(std::string_view appKey);
// The selected document in the bar under the grid: its name, then its
// device, modified date (the language's abbreviated date and short time, local
// time) and size joined by " · " (an empty device left out), and the bar's
// tooltip, its path inside the application's documents.
struct SuiteDocumentBarTexts {
    std::string name;
    std::string details;
    std::string tooltip;

    bool operator==(const SuiteDocumentBarTexts&) const = default;
};
SuiteDocumentBarTexts suiteDocumentBarTexts(const SuiteCatalogEntry& entry);
inline constexpr std::string_view suiteDocumentSymbol = "doc";
// The count at the right of a section header or a group row, looked up
// under "%lld".
std::string sidebarRowCountText(std::int64_t count);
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
// The symbol over them.
inline constexpr std::string_view zelkoCollectionEmptySymbol = "rectangle.stack";

}  // namespace quillmarsh

// The inspector's tabs: their order, the value each one stores under
// CacheLogDefaults::selectedLogTab, label, icon and pane; and the texts and
// layout choices of the column's header. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh {

enum class InspectorPane {
    cache,
    thumbnails,
    exif,
    sync,
    publish,
    xmpOperations,
    xmpData,
    searchIndex,
    spaceMap,
};

struct InspectorTab {
    int storedValue;
    std::string_view labelKey;  // L10n key of the tooltip
    std::string_view label;     // English tooltip
    std::string_view icon;      // freedesktop icon name
    std::string_view glyph;     // drawn where the icon theme has no such icon
    InspectorPane pane;
};

// In the order the selector shows them; the stored values are part of the
// settings format.
inline constexpr std::array<InspectorTab, 9> inspectorTabs{{
    {0, "inspector.tab.cache", "Cache", "drive-harddisk", "\u26C1", InspectorPane::cache},
    {8, "inspector.tab.thumbnails", "Thumbnails", "view-preview", "\u25A6",
     InspectorPane::thumbnails},
    {1, "inspector.tab.exif", "EXIF", "camera-photo", "\u25CE", InspectorPane::exif},
    {4, "inspector.tab.sync", "Library Sync", "folder-cloud", "\u2601", InspectorPane::sync},
    {5, "inspector.tab.publish", "Publish", "network-workgroup", "\u25CD", InspectorPane::publish},
    {2, "inspector.tab.xmpOps", "XMP Ops", "view-list-details", "\u2630",
     InspectorPane::xmpOperations},
    {3, "inspector.tab.xmpData", "XMP Data", "text-x-generic", "\u2637", InspectorPane::xmpData},
    {6, "inspector.tab.searchIndex", "Search Index", "system-search", "\u2315",
     InspectorPane::searchIndex},
    {7, "inspector.tab.spaceMap", "Space Map", "view-grid", "\u25A4", InspectorPane::spaceMap},
}};

// The position of the tab that stores `value`; none for a value outside the
// table, which shows the XMP data pane with no tab chosen.
std::optional<std::size_t> inspectorTabPosition(std::int64_t storedValue);
InspectorPane inspectorPaneForStoredValue(std::int64_t storedValue);

// The text at the header's trailing end: the cache summary ("…" until the
// first one) on the Cache tab, "N ops" on the XMP Ops tab, none elsewhere.
std::optional<std::string> inspectorStatusText(std::int64_t storedValue,
                                               const std::string& cacheSummary,
                                               std::size_t operationCount);

// "N immagini · size · nessun limite"; only the size follows the locale.
std::string cacheSummaryText(std::size_t entryCount, std::int64_t bytesOnDisk,
                             const std::function<std::string(std::int64_t)>& byteCount);

// Which of the header's layouts fits `available` points: the selector with the
// status text, the selector alone, or the selector in a sideways strip.
enum class InspectorHeaderLayout { withStatus, selectorOnly, scrolling };
InspectorHeaderLayout inspectorHeaderLayout(double available, double selectorWidth,
                                            std::optional<double> statusWidth);

// Whether choosing `newValue` after `oldValue` refreshes the cache summary.
constexpr bool inspectorRefreshesSummary(std::int64_t oldValue, std::int64_t newValue) {
    return newValue == 0 && oldValue != 0;
}

}  // namespace quillmarsh

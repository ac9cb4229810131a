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
    std::string_view symbol;    // the segment's picture, a name of platform/qt/symbols
    InspectorPane pane;
};

// In the order the selector shows them; the stored values are part of the
// settings format.
inline constexpr std::array<InspectorTab, 9> inspectorTabs{{
    {0, "inspector.tab.cache", "Cache", "internaldrive", InspectorPane::cache},
    {8, "inspector.tab.thumbnails", "Thumbnails", "photo.stack", InspectorPane::thumbnails},
    {1, "inspector.tab.exif", "EXIF", "camera.aperture", InspectorPane::exif},
    {4, "inspector.tab.sync", "Cloud", "icloud", InspectorPane::sync},
    {5, "inspector.tab.publish", "Publish", "globe", InspectorPane::publish},
    {2, "inspector.tab.xmpOps", "XMP Ops", "list.bullet.rectangle", InspectorPane::xmpOperations},
    {3, "inspector.tab.xmpData", "XMP Data", "doc.text", InspectorPane::xmpData},
    {6, "inspector.tab.searchIndex", "Search Index", "magnifyingglass.circle",
     InspectorPane::searchIndex},
    {7, "inspector.tab.spaceMap", "Space Map", "rectangle.3.group", InspectorPane::spaceMap},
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

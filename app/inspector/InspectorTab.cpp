/*
 * Maps the stored tab value to a position and a pane, and builds the header's texts and layout
 * from plain arguments. The tab table is the single source: both lookups go through
 * inspectorTabPosition().
 */
#include "app/inspector/InspectorTab.hpp"

#include <fmt/format.h>

#include "platform/L10n.hpp"

namespace quillmarsh {

// Position and stored value are different numbers: 8 is at position 1 and 1 at position 2. Use the
// result only as an index into the table.
std::optional<std::size_t> inspectorTabPosition(std::int64_t storedValue) {
    for (std::size_t i = 0; i < inspectorTabs.size(); ++i)
        if (inspectorTabs[i].storedValue == storedValue) return i;
    return std::nullopt;
}

InspectorPane inspectorPaneForStoredValue(std::int64_t storedValue) {
    if (auto position = inspectorTabPosition(storedValue)) return inspectorTabs[*position].pane;
    return InspectorPane::xmpData;
}

std::optional<std::string> inspectorStatusText(std::int64_t storedValue,
                                               const std::string& cacheSummary,
                                               std::size_t operationCount) {
    switch (inspectorPaneForStoredValue(storedValue)) {
        case InspectorPane::cache:
            return cacheSummary.empty() ? std::string("\u2026") : cacheSummary;
        case InspectorPane::xmpOperations:
            // The cast matches the 64-bit "%lld" in the format.
            return platform::L10n::counted(static_cast<std::int64_t>(operationCount),
                                           "inspector.opsCount", "%lld ops", "1 op");
        default:
            return std::nullopt;
    }
}

std::string cacheSummaryText(std::size_t entryCount, std::int64_t bytesOnDisk,
                             const std::function<std::string(std::int64_t)>& byteCount) {
    return fmt::format(
        "{}{}{}{}", entryCount,
        platform::L10n::text("inspector.cacheSummary.images", " immagini \u00B7 "),
        byteCount(bytesOnDisk),
        platform::L10n::text("inspector.cacheSummary.noLimit", " \u00B7 nessun limite"));
}

// The roomiest layout that fits wins, so the order of the tests matters. With a selector of 300
// and a status of 100, 424 points show both, 308 to just under 424 the selector alone, and less
// than 308 the strip.
InspectorHeaderLayout inspectorHeaderLayout(double available, double selectorWidth,
                                            std::optional<double> statusWidth) {
    // 8 between the items, the gap among them: at least 8 before the status,
    // at least 0 after the selector alone.
    if (statusWidth && selectorWidth + 8 + 8 + 8 + *statusWidth <= available)
        return InspectorHeaderLayout::withStatus;
    if (selectorWidth + 8 <= available) return InspectorHeaderLayout::selectorOnly;
    return InspectorHeaderLayout::scrolling;
}

}  // namespace quillmarsh

/*
 * Translates a grouping between its enum value, the raw string kept in the defaults and its
 * localized menu text. The gridGroupings table answers in both directions, so what
 * storeGridGrouping writes for a listed grouping is what storedGridGrouping can read back.
 */
#include "app/browser/GridGrouping.hpp"

#include "app/browser/BrowserDefaults.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

const GridGroupingInfo& gridGroupingInfo(GridGrouping grouping) {
    for (const auto& entry : gridGroupings)
        if (entry.grouping == grouping) return entry;
    // A value that is not in the table is treated as its first entry, the grouping none.
    return gridGroupings.front();
}

std::string_view rawValue(GridGrouping grouping) {
    return gridGroupingInfo(grouping).rawValue;
}

// The match is exact: "folder" is found, but "Folder" gives no value, and storedGridGrouping then
// falls back to none.
std::optional<GridGrouping> gridGroupingFromRawValue(std::string_view raw) {
    for (const auto& entry : gridGroupings)
        if (entry.rawValue == raw) return entry.grouping;
    return std::nullopt;
}

std::string title(GridGrouping grouping) {
    const auto& entry = gridGroupingInfo(grouping);
    return platform::L10n::text(entry.title, entry.title);
}

GridGrouping storedGridGrouping(const platform::UserDefaults& defaults) {
    return gridGroupingFromRawValue(defaults.value(BrowserDefaults::gridGrouping))
        .value_or(GridGrouping::none);
}

GridGrouping storedGridGrouping() {
    return storedGridGrouping(platform::UserDefaults::standard());
}

void storeGridGrouping(GridGrouping grouping, platform::UserDefaults& defaults) {
    defaults.set(BrowserDefaults::gridGrouping.key(), std::string(rawValue(grouping)));
}

GridGroupMenuAppearance gridGroupMenuAppearance(GridGrouping current) {
    GridGroupMenuAppearance appearance;
    appearance.helpText =
        platform::L10n::text("Group the grid into sections", "Group the grid into sections") +
        " \u2014 " + title(current);
    appearance.tintedWithAccent = current != GridGrouping::none;
    appearance.label = platform::L10n::text("Group", "Group");
    return appearance;
}

}  // namespace quillmarsh

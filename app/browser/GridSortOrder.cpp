/*
 * Looks up sort keys in the constant gridSortKeys table, by enum value or by raw text.
 */
#include "app/browser/GridSortOrder.hpp"

namespace quillmarsh {

const GridSortKeyInfo& gridSortKeyInfo(GridSortKey key) {
    for (const auto& entry : gridSortKeys)
        if (entry.key == key) return entry;
    // Reached only by a value outside the enum; the name entry keeps the returned reference valid.
    return gridSortKeys.front();
}

std::string_view rawValue(GridSortKey key) {
    return gridSortKeyInfo(key).rawValue;
}

std::optional<GridSortKey> gridSortKeyFromRawValue(std::string_view raw) {
    for (const auto& entry : gridSortKeys)
        if (entry.rawValue == raw) return entry.key;
    // Unknown text is left to the caller to replace.
    return std::nullopt;
}

std::string_view title(GridSortKey key) {
    return gridSortKeyInfo(key).title;
}
std::string_view systemImage(GridSortKey key) {
    return gridSortKeyInfo(key).systemImage;
}
bool needsMetadata(GridSortKey key) {
    return gridSortKeyInfo(key).needsMetadata;
}

}  // namespace quillmarsh

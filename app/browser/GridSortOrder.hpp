// The grid's sort order as values: the sort keys with their menu titles and
// symbols, and the order (key, direction, folders first). Constant tables and
// plain values; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh {

enum class GridSortKey { name, captureDate, dateModified, fileSize, rating, colorLabel, fileType };

struct GridSortKeyInfo {
    GridSortKey key;
    std::string_view rawValue;     // stored in the defaults; the identity in lists and menus
    std::string_view title;        // English display title, also the localisation key
    std::string_view systemImage;  // the symbol shown beside the title
    bool needsMetadata;            // only the image-metadata cache knows its values
    bool ascendingWhenChosen;      // direction when the key is newly chosen
};

// Every key in sort-menu order.
inline constexpr std::array<GridSortKeyInfo, 7> gridSortKeys{{
    {GridSortKey::name, "name", "Name", "textformat.abc", false, true},
    {GridSortKey::captureDate, "captureDate", "Capture Date", "camera", true, false},
    {GridSortKey::dateModified, "dateModified", "Date Modified", "clock", false, false},
    {GridSortKey::fileSize, "fileSize", "File Size", "externaldrive", true, false},
    {GridSortKey::rating, "rating", "Rating", "star", false, false},
    {GridSortKey::colorLabel, "colorLabel", "Color Label", "tag", false, false},
    {GridSortKey::fileType, "fileType", "Kind", "doc", false, true},
}};

const GridSortKeyInfo& gridSortKeyInfo(GridSortKey key);
std::string_view rawValue(GridSortKey key);
std::optional<GridSortKey> gridSortKeyFromRawValue(std::string_view rawValue);
std::string_view title(GridSortKey key);
std::string_view systemImage(GridSortKey key);
bool needsMetadata(GridSortKey key);

struct GridSortOrder {
    GridSortKey key = GridSortKey::name;
    bool ascending = true;     // smaller values first
    bool foldersFirst = true;  // every folder before every file

    static constexpr GridSortOrder defaultOrder() { return {}; }
    bool operator==(const GridSortOrder&) const = default;
};

}  // namespace quillmarsh

// The browser's defaults keys: the grid's grouping and sort order and the
// selection kept for the next launch. The filter panel's sections have their
// rows in filterSectionDefaults (FilterState.hpp). Constants; any thread.
#pragma once

#include "app/browser/GridSortOrder.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

struct BrowserDefaults {
    // The raw value of a GridGrouping; an unknown one reads as the default.
    static constexpr platform::DefaultsKey<std::string_view> gridGrouping{
        "com.mossgardener.gridGrouping", "none"};
    // The fields of the GridSortOrder; the sort key as its raw value.
    static constexpr platform::DefaultsKey<std::string_view> sortKey{"grid.sort.key", "name"};
    static constexpr platform::DefaultsKey<bool> sortAscending{
        "grid.sort.ascending", GridSortOrder::defaultOrder().ascending};
    static constexpr platform::DefaultsKey<bool> sortFoldersFirst{
        "grid.sort.foldersFirst", GridSortOrder::defaultOrder().foldersFirst};
    // The selected image and folder as portable paths (cacheFolderKeyPath).
    static constexpr platform::DefaultsKey<platform::Value> selectedImage{
        "com.mossgardener.selectedImage"};
    static constexpr platform::DefaultsKey<platform::Value> selectedFolder{
        "com.mossgardener.selectedFolder"};
};

}  // namespace quillmarsh

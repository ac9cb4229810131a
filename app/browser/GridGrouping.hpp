// How the thumbnail grid is divided into sections (the user's choice, kept in
// the defaults) and the section value handed to the grid. Plain values and
// constant tables; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.hpp"

namespace quillmarsh {

enum class GridGrouping { none, folder, edited, dateReceived };

struct GridGroupingInfo {
    GridGrouping grouping;
    std::string_view rawValue;  // stored in the defaults; the identity in lists and menus
    std::string_view title;     // English text, also the localisation key
};

// Every grouping in menu order.
inline constexpr std::array<GridGroupingInfo, 4> gridGroupings{{
    {GridGrouping::none, "none", "None"},
    {GridGrouping::folder, "folder", "By folder"},
    {GridGrouping::edited, "edited", "Edited"},
    {GridGrouping::dateReceived, "dateReceived", "Date received"},
}};

const GridGroupingInfo& gridGroupingInfo(GridGrouping grouping);
std::string_view rawValue(GridGrouping grouping);
std::optional<GridGrouping> gridGroupingFromRawValue(std::string_view rawValue);
// The localized title.
std::string title(GridGrouping grouping);

// The stored choice under BrowserDefaults::gridGrouping: `none` when the key
// is absent or holds no raw value.
GridGrouping storedGridGrouping(const platform::UserDefaults& defaults);
GridGrouping storedGridGrouping();  // from UserDefaults::standard()
void storeGridGrouping(GridGrouping grouping, platform::UserDefaults& defaults);

// The grouping menu's symbol, one of the program's symbols.
inline constexpr std::string_view gridGroupSymbol = "rectangle.3.group";

// What the grouping menu shows for the current choice: the localized help
// text ("Group the grid into sections — " and the title), whether its symbol
// takes the accent colour (any grouping but none) rather than the secondary
// one, and its localized label "Group".
struct GridGroupMenuAppearance {
    std::string helpText;
    bool tintedWithAccent = false;
    std::string label;
};
GridGroupMenuAppearance gridGroupMenuAppearance(GridGrouping current);

// One section of the grid: the next `count` items of the list, under `title`.
// The sections of a list partition it in order.
struct GridSection {
    std::string title;
    std::size_t count = 0;

    bool operator==(const GridSection&) const = default;
};

}  // namespace quillmarsh

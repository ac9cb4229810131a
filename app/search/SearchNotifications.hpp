// The notifications between the search field and the views around it, and
// those the indexer follows.
// Constant data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/browser/FileNotifications.hpp"

namespace quillmarsh {

// The search field takes the keyboard, and searches `text` when given.
struct FocusSearchField {
    static constexpr std::string_view name = "FocusSearchField";
    std::optional<std::string> text{};
};
// The search field (or the window) hands the keyboard back to the grid.
struct RestoreGridFocus {
    static constexpr std::string_view name = "RestoreGridFocus";
};
// Posted by the people index after each clustering pass.
struct PeopleDidChange {
    static constexpr std::string_view name = "BTPeopleDidChange";
};

}  // namespace quillmarsh

// The notifications between the search field and the views around it, and
// those the indexer follows.
// Constant data; any thread.
#pragma once

#include <string_view>

#include "app/browser/FileNotifications.hpp"

namespace quillmarsh {

// The search field takes the keyboard; {"text": a phrase to search} optional.
inline constexpr std::string_view focusSearchFieldNotification = "FocusSearchField";
// The search field (or the window) hands the keyboard back to the grid.
inline constexpr std::string_view restoreGridFocusNotification = "RestoreGridFocus";
// Posted by the people index after each clustering pass.
inline constexpr std::string_view peopleChangedNotification = "BTPeopleDidChange";

}  // namespace quillmarsh

// A modal alert of sharing and publishing as a value: its style, texts,
// buttons and an optional text field, which a window-layer presenter shows
// and tests read without a window. Value types; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmarsh {

struct ShareAlertButton {
    enum class Role { normal, destructive, cancel };
    std::string title;
    Role role = Role::normal;
    bool returnKey = false;  // the key equivalent Return
    bool operator==(const ShareAlertButton&) const = default;
};

struct ShareAlert {
    enum class Style { informational, warning, critical };
    Style style = Style::warning;
    std::string message;
    std::string informative;
    std::vector<ShareAlertButton> buttons;  // in the order shown
    // A one-line text field under the texts, with this placeholder.
    std::optional<std::string> fieldPlaceholder = std::nullopt;
    bool operator==(const ShareAlert&) const = default;
};

}  // namespace quillmarsh

// A modal alert of folder sharing as a value: its style, texts and buttons,
// which a window-layer presenter shows and tests read without a window.
// Value types; any thread.
#pragma once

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
    bool operator==(const ShareAlert&) const = default;
};

}  // namespace quillmarsh

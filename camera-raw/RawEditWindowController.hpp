// The RAW editor window's notifications, posted on the default notification
// centre without object or user info: one "RawEditorOpened" when an editor
// window opens, one "RawEditorClosed" when it closes.
#pragma once

#include <string_view>

namespace cameraraw {

class RawEditWindowController {
public:
    RawEditWindowController() = delete;

    static constexpr std::string_view rawEditorOpenedNotification = "RawEditorOpened";
    static constexpr std::string_view rawEditorClosedNotification = "RawEditorClosed";
};

}  // namespace cameraraw

// The RAW editor window's notifications and the commands of its window that
// work on files: Save Alias and an XMP file dropped on the editor. The
// notifications are posted on the default centre without object or user
// info: "RawEditorOpened" when an editor window opens, "RawEditorClosed" when
// it closes. The commands run off the main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "camera-raw/AliasFiles.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "platform/URL.hpp"

namespace cameraraw {

class RawEditWindowController {
public:
    RawEditWindowController() = delete;

    static constexpr std::string_view rawEditorOpenedNotification = "RawEditorOpened";
    static constexpr std::string_view rawEditorClosedNotification = "RawEditorClosed";

    // Makes an alias of the image and applies the payload to it as one undo
    // step "Apply Develop Settings"; the alias, or the logged reason.
    static std::expected<CreatedAlias, std::string> writeAliasWithPayload(
        const platform::URL& imageURL, const DevelopPayload& payload);
    // The develop settings of a dropped XMP file. Files above the sidecar
    // parser's size cap are refused before they are read; a file that does
    // not parse or holds no develop settings is an error (logged).
    static std::expected<DevelopPayload, std::string> droppedXMPPayload(
        const platform::URL& droppedFile);
};

}  // namespace cameraraw

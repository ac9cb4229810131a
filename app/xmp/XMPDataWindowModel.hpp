// What the XMP data window shows for one image: its sidecar exactly as on
// disk, else the XMP embedded in the file, else a note that there is none;
// and whether the command opens a window at all. Reads files when made; main
// thread, like the window that holds it.
#pragma once

#include <string>
#include <string_view>

#include "platform/URL.hpp"

namespace quillmarsh {

class XMPDataWindowModel {
public:
    static constexpr int contentWidth = 800;  // points
    static constexpr int contentHeight = 600;

    static constexpr std::string_view alertMessage = "No XMP Data";
    static constexpr std::string_view alertInformativeText =
        "This image does not have XMP sidecar file or embedded XMP metadata.";
    static constexpr std::string_view alertButton = "OK";

    // True when the image has a sidecar, or its file opens as an image with
    // any metadata (even metadata that cannot be shown as XMP); otherwise the
    // command shows the "No XMP Data" alert and no window.
    static bool opensWindow(const platform::URL& imageURL);

    // Reads the sidecar or the embedded XMP now; later changes to the files do
    // not reach the model.
    explicit XMPDataWindowModel(platform::URL imageURL);

    // "XMP Data - " and the image's file name.
    static std::string windowTitle(const platform::URL& imageURL);

    const platform::URL& imageURL() const { return imageURL_; }
    std::string heading() const;  // "XMP Metadata", localised
    std::string fileName() const;
    const std::string& text() const { return text_; }

private:
    platform::URL imageURL_;
    std::string text_;
};

}  // namespace quillmarsh

/*
 * Builds the window's text once, in the constructor, by trying the sidecar, then the XMP embedded
 * in the image, then a fixed note. The test for opening a window does its own lookup, so the files
 * can change between the two.
 */
#include "app/xmp/XMPDataWindowModel.hpp"

#include <optional>
#include <utility>

#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// A manager of its own, so that no earlier lookup is reused.
std::optional<platform::URL> lookUpSidecar(const platform::URL& imageURL) {
    XMPSidecarManager manager;
    return manager.sidecarURL(imageURL);
}

std::string readText(const platform::URL& imageURL) {
    if (auto sidecar = lookUpSidecar(imageURL)) {
        auto text = platform::FileSystem::readUTF8(
            sidecar->path(), {.maximumSize = XMPParser::maximumPacketSize, .followLinks = true});
        // A sidecar that was found but cannot be read ends the search: the error is shown, and
        // embedded XMP does not take its place.
        if (!text) return "Error reading sidecar XMP file: " + text.error().description();
        return "=== XMP Sidecar File: " + sidecar->lastPathComponent() + " ===\n\n" + *text;
    }
    if (auto source = platform::ImageSource::open(imageURL.path())) {
        if (auto xmp = source->embeddedXMP()) return "=== Embedded XMP Metadata ===\n\n" + *xmp;
    }
    return "=== No XMP Metadata Found ===\n\n" +
           std::string(XMPDataWindowModel::alertInformativeText);
}

}  // namespace

bool XMPDataWindowModel::opensWindow(const platform::URL& imageURL) {
    if (lookUpSidecar(imageURL)) return true;
    auto source = platform::ImageSource::open(imageURL.path());
    // A file with metadata but no XMP passes here, and readText() then gives the not-found note.
    return source && source->hasMetadata();
}

// imageURL_ must stay declared before text_: readText() uses the member, and the parameter has
// been moved from by then.
XMPDataWindowModel::XMPDataWindowModel(platform::URL imageURL)
    : imageURL_(std::move(imageURL)), text_(readText(imageURL_)) {}

std::string XMPDataWindowModel::windowTitle(const platform::URL& imageURL) {
    return "XMP Data - " + imageURL.lastPathComponent();
}

std::string XMPDataWindowModel::heading() const {
    return platform::L10n::text("XMP Metadata", "XMP Metadata");
}

std::string XMPDataWindowModel::fileName() const {
    return imageURL_.lastPathComponent();
}

}  // namespace quillmarsh

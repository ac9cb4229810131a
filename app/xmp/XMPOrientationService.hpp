// An image's orientation: the file's own EXIF value unless the sidecar has a
// tiff:Orientation; rotations go to the sidecar only. Any thread; rotations run
// one at a time, notifications are posted on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/xmp/XMPOrientation.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted on the calling thread after an image's orientation changed.
struct XMPOrientationChanged {
    static constexpr std::string_view name = "XMPOrientationChanged";
    platform::URL imageURL;
    int orientation = 1;   // the new EXIF value
    int quarterTurns = 0;  // the requested clockwise turns 0 to 3, 0 when a sidecar one was cleared
};

class XMPOrientationService {
public:
    // Answers the file's orientation where the file cannot be read (images on
    // unplugged disks); none lets the file be read.
    using EmbeddedOrientationResolver =
        std::function<std::optional<XMPOrientation>(const platform::URL& imageURL)>;

    // Interleaved pixels, rows without padding.
    struct Bitmap {
        int width = 0;
        int height = 0;
        int bytesPerPixel = 4;
        std::vector<std::uint8_t> pixels;
        bool operator==(const Bitmap&) const = default;
    };

    explicit XMPOrientationService(
        std::shared_ptr<XMPSidecarManager> manager = std::make_shared<XMPSidecarManager>());
    virtual ~XMPOrientationService() = default;

    static XMPOrientationService& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    static void setEmbeddedOrientationResolver(EmbeddedOrientationResolver resolver);
    static bool hasEmbeddedOrientationResolver();
    static EmbeddedOrientationResolver embeddedOrientationResolver();

    XMPSidecarManager& sidecarManager() const { return *sidecarManager_; }

    // The file's own orientation: the resolver's answer, else the file's EXIF
    // orientation, else the identity. Reads metadata only; caches nothing.
    XMPOrientation embeddedOrientation(const platform::URL& imageURL);
    // The sidecar's tiff:Orientation.
    std::optional<XMPOrientation> sidecarOrientation(const platform::URL& imageURL);
    XMPOrientation effectiveOrientation(const platform::URL& imageURL,
                                        std::optional<XMPOrientation> embedded = std::nullopt);
    // The sidecar orientation relative to the embedded one; identity without one.
    XMPOrientation userRotation(const platform::URL& imageURL);
    XMPOrientation userRotation(const platform::URL& imageURL, XMPOrientation embedded);
    bool hasUserRotation(const platform::URL& imageURL);

    // Turns the image by quarter turns (clockwise positive) and answers the new
    // orientation. An orientation equal to the file's own is removed from the
    // sidecar rather than written.
    XMPWriterResult<XMPOrientation> rotate(const platform::URL& imageURL, int byQuarterTurns);
    // Removes the sidecar's orientation; nothing when it has none.
    XMPWriterResult<void> clearSidecarOrientation(const platform::URL& imageURL);

    // The bitmap as displayed in the given orientation; none when the pixel
    // count does not match its size.
    static std::optional<Bitmap> orientedImage(const Bitmap& image, bool mirrored,
                                               int quarterTurnsCW);

private:
    void forgetAfterWrite(const platform::URL& imageURL);

    std::shared_ptr<XMPSidecarManager> sidecarManager_;
};

}  // namespace quillmarsh

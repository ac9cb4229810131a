/*
 * Works out how an image is to be turned, from the orientation in its sidecar or else the one
 * embedded in the file, and writes user rotations to the sidecar. The read methods all build on
 * sidecarOrientation() and embeddedOrientation(). A write runs in a fixed order: read-only check,
 * undo hook, XMPWriter, dropping of cached metadata, then the change notification. The embedded
 * resolver and the rotation lock are shared by all instances of the service, while the sidecar
 * manager belongs to each.
 */
#include "app/xmp/XMPOrientationService.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <mutex>

#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

struct Resolver {
    std::mutex mutex;
    XMPOrientationService::EmbeddedOrientationResolver resolve;
};

Resolver& resolver() {
    return platform::SharedInstance<Resolver>::get();
}

// Held for a whole rotation, so two quick rotations of one image compose.
struct RotationLock {
    std::mutex mutex;
};

// One lock serves all images, so rotations of different images also wait for each other. The mutex
// is not recursive: nothing that rotate() calls on its own thread may call rotate() again.
std::mutex& rotationLock() {
    return platform::SharedInstance<RotationLock>::get().mutex;
}

XMPWriterError readOnlyShare(const URL& imageURL) {
    return XMPWriterError{
        XMPWriteGuardError{XMPWriteGuardError::Kind::readOnlyShare, imageURL.lastPathComponent()}};
}

// The crop edges turned clockwise by `turns` quarter turns with the photo
// they are drawn on; none without a crop.
std::vector<XMPSidecarMerge::Attribute> turnedCrop(
    const XMPSidecarManager::SharedMetadata& metadata, int turns) {
    if (!metadata || !metadata->cameraRawSettings) return {};
    const CameraRawSettings& crs = *metadata->cameraRawSettings;
    // A crop with an edge missing cannot be turned, so it counts as no crop and its attributes are
    // not set.
    if (!crs.hasCrop || !crs.cropLeft || !crs.cropTop || !crs.cropRight || !crs.cropBottom)
        return {};
    double left = *crs.cropLeft, top = *crs.cropTop, right = *crs.cropRight,
           bottom = *crs.cropBottom;
    // One clockwise turn takes a point (x, y) in fractions to (1 - y, x). Left 0.1, top 0.2, right
    // 0.5, bottom 0.8 become left 0.2, top 0.1, right 0.8, bottom 0.5, so left stays below right
    // and top below bottom. The copies are needed because each new edge comes from an old one.
    for (int i = 0; i < (turns & 3); ++i) {
        const double l = left, t = top, r = right, b = bottom;
        left = 1 - b;
        top = l;
        right = 1 - t;
        bottom = r;
    }
    std::vector<XMPSidecarMerge::Attribute> set;
    for (const auto& [name, value] : {std::pair{"crs:CropTop", top},
                                      {"crs:CropLeft", left},
                                      {"crs:CropBottom", bottom},
                                      {"crs:CropRight", right}})
        set.push_back(XMPSidecarMerge::Attribute{"", name, '"', fmt::format("{:.6f}", value)});
    return set;
}

void postChanged(const URL& imageURL, int exifOrientation, int quarterTurns) {
    platform::NotificationCenter::defaultCenter().post(XMPOrientationChanged{
        .imageURL = imageURL, .orientation = exifOrientation, .quarterTurns = quarterTurns});
}

}  // namespace

XMPOrientationService::XMPOrientationService(std::shared_ptr<XMPSidecarManager> manager)
    : sidecarManager_(std::move(manager)) {}

XMPOrientationService& XMPOrientationService::shared() {
    return platform::SharedInstance<XMPOrientationService>::get();
}

void XMPOrientationService::setEmbeddedOrientationResolver(EmbeddedOrientationResolver resolve) {
    std::lock_guard lock(resolver().mutex);
    resolver().resolve = std::move(resolve);
}

bool XMPOrientationService::hasEmbeddedOrientationResolver() {
    std::lock_guard lock(resolver().mutex);
    return static_cast<bool>(resolver().resolve);
}

XMPOrientationService::EmbeddedOrientationResolver
XMPOrientationService::embeddedOrientationResolver() {
    // Hands out a copy, so the callback runs without the mutex held and may itself call the
    // setter. A resolver that has just been replaced can therefore still finish a call.
    std::lock_guard lock(resolver().mutex);
    return resolver().resolve;
}

// The resolver is asked first; without one, or when it has no answer, the image file is opened. An
// unreadable file or one without an orientation counts as upright.
XMPOrientation XMPOrientationService::embeddedOrientation(const URL& imageURL) {
    if (auto resolve = embeddedOrientationResolver())
        if (auto answer = resolve(imageURL)) return *answer;
    auto source = platform::ImageSource::open(imageURL.path());
    if (!source) return XMPOrientation::identity();
    auto exif = source->orientation();
    return exif ? XMPOrientation::fromEXIF(*exif) : XMPOrientation::identity();
}

std::optional<XMPOrientation> XMPOrientationService::sidecarOrientation(const URL& imageURL) {
    // Without a sidecar the metadata is not consulted. Null means "the sidecar says nothing",
    // which callers must keep apart from a stored identity: that one overrides the embedded value.
    if (!sidecarManager_->sidecarURL(imageURL)) return std::nullopt;
    const auto metadata = sidecarManager_->sharedMetadata(imageURL);
    if (!metadata || !metadata->tiffOrientation) return std::nullopt;
    return XMPOrientation::fromEXIF(*metadata->tiffOrientation);
}

XMPOrientation XMPOrientationService::effectiveOrientation(const URL& imageURL,
                                                           std::optional<XMPOrientation> embedded) {
    if (auto sidecar = sidecarOrientation(imageURL)) return *sidecar;
    // A caller that already knows the embedded orientation passes it in and spares the file
    // access.
    return embedded ? *embedded : embeddedOrientation(imageURL);
}

XMPOrientation XMPOrientationService::userRotation(const URL& imageURL) {
    auto sidecar = sidecarOrientation(imageURL);
    if (!sidecar) return XMPOrientation::identity();
    // Embedded EXIF 6 (1 turn) with 3 (2 turns) in the sidecar gives one clockwise turn as the
    // user's share.
    return XMPOrientation::relative(embeddedOrientation(imageURL), *sidecar);
}

XMPOrientation XMPOrientationService::userRotation(const URL& imageURL, XMPOrientation embedded) {
    auto sidecar = sidecarOrientation(imageURL);
    if (!sidecar) return XMPOrientation::identity();
    return XMPOrientation::relative(embedded, *sidecar);
}

bool XMPOrientationService::hasUserRotation(const URL& imageURL) {
    auto sidecar = sidecarOrientation(imageURL);
    if (!sidecar) return false;
    const XMPOrientation embedded = embeddedOrientation(imageURL);
    // The same test as asking whether userRotation() differs from the identity; a sidecar that
    // repeats the embedded value is no user rotation.
    return sidecar->mirrored != embedded.mirrored ||
           ((sidecar->quarterTurnsCW - embedded.quarterTurnsCW) & 3) != 0;
}

// Must follow every successful write and come before the notification, or listeners that read
// again could get the old orientation.
void XMPOrientationService::forgetAfterWrite(const URL& imageURL) {
    XMPSidecarManager::forgetMemo(imageURL);
    sidecarManager_->invalidate(XMPWriter::sidecarURL(imageURL));
}

XMPWriterResult<XMPOrientation> XMPOrientationService::rotate(const URL& imageURL,
                                                              int byQuarterTurns) {
    if (XMPWriteGuard::isReadOnly(imageURL)) return std::unexpected(readOnlyShare(imageURL));
    std::lock_guard lock(rotationLock());

    const XMPOrientation embedded = embeddedOrientation(imageURL);
    const XMPOrientation current = sidecarOrientation(imageURL).value_or(embedded);
    // Brings any count into 0 to 3: -1, a counter-clockwise turn, becomes 3.
    const int turns = byQuarterTurns & 3;
    const XMPOrientation next = current.rotated(turns);
    // Only whole turns such as 0 or 4 end here, with nothing written, logged or posted. Comparing
    // the turns is enough because rotated() keeps the flip.
    if (next.quarterTurnsCW == current.quarterTurnsCW) return current;

    SidecarUndoHook::willWriteSidecar(imageURL);
    // Back at the embedded orientation the property is dropped instead of written. With EXIF 6 in
    // the file and 3 in the sidecar, a turn of -1 gives 6 again, so the writer gets nullopt.
    const bool removed = next == embedded;
    // Read before the write, while the metadata still holds the old crop; the turned edges go out
    // in the same call as the orientation.
    const auto crop = turnedCrop(sidecarManager_->sharedMetadata(imageURL), turns);
    auto written = XMPWriter::writeOrientation(
        removed ? std::nullopt : std::optional<int>(next.exifOrientation()), imageURL, crop);
    // A failed write leaves the caches alone and is neither logged nor posted, though the undo
    // hook has already been called.
    if (!written) return std::unexpected(written.error());

    forgetAfterWrite(imageURL);
    XMPOperationsLogger::shared().log(
        "SET_ORIENTATION", imageURL.lastPathComponent(),
        fmt::format("tiff:Orientation {} \u2192 {}{}", current.exifOrientation(),
                    next.exifOrientation(), removed ? " (rimossa: uguale all'EXIF del file)" : ""));
    postChanged(imageURL, next.exifOrientation(), turns);
    return next;
}

XMPWriterResult<void> XMPOrientationService::clearSidecarOrientation(const URL& imageURL) {
    // Checked before the read-only test, so clearing an image that has no sidecar orientation
    // succeeds even on a read-only share.
    if (!sidecarOrientation(imageURL)) return {};
    if (XMPWriteGuard::isReadOnly(imageURL)) return std::unexpected(readOnlyShare(imageURL));

    SidecarUndoHook::willWriteSidecar(imageURL);
    auto written = XMPWriter::writeOrientation(std::nullopt, imageURL);
    if (!written) return std::unexpected(written.error());

    forgetAfterWrite(imageURL);
    // With the property gone the embedded orientation applies, so that is the value posted; 0
    // turns because this is no rotation step.
    postChanged(imageURL, embeddedOrientation(imageURL).exifOrientation(), 0);
    return {};
}

std::optional<XMPOrientationService::Bitmap> XMPOrientationService::orientedImage(
    const Bitmap& image, bool mirrored, int quarterTurnsCW) {
    const XMPOrientation orientation(mirrored, quarterTurnsCW);
    if (image.width < 0 || image.height < 0 || image.bytesPerPixel < 1) return std::nullopt;
    const std::size_t pixelSize = static_cast<std::size_t>(image.bytesPerPixel);
    const std::size_t count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // The buffer must be tightly packed, without row padding; the copy loop relies on this to stay
    // within both buffers. An image of zero size with no pixels passes.
    if (image.pixels.size() != count * pixelSize) return std::nullopt;
    if (orientation.isIdentity()) return image;

    const auto [width, height] = orientation.orientedSize(image.width, image.height);
    Bitmap out{width, height, image.bytesPerPixel, std::vector<std::uint8_t>(image.pixels.size())};
    const AffineTransform t = orientation.transform(image.width, image.height);
    // Each stored pixel's centre lands on the centre of exactly one displayed pixel.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Corners would not do: in a 3 x 2 image turned once, the corner (0, 0) maps to x = 2,
            // outside the new width of 2. The centre (0.5, 0.5) maps to (1.5, 0.5), which floors
            // to column 1, row 0.
            const double cx = x + 0.5, cy = y + 0.5;
            const auto dx = static_cast<std::size_t>(std::floor(t.a * cx + t.c * cy + t.tx));
            const auto dy = static_cast<std::size_t>(std::floor(t.b * cx + t.d * cy + t.ty));
            const std::size_t from =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                 static_cast<std::size_t>(x)) *
                pixelSize;
            // The target row length is the displayed width, which is the stored height after an
            // odd number of turns.
            const std::size_t to = (dy * static_cast<std::size_t>(width) + dx) * pixelSize;
            std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), pixelSize,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

}  // namespace quillmarsh

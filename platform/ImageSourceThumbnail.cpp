#include <vips/vips.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ImageSource.hpp"
#include "platform/VipsSupport.hpp"

namespace platform {

namespace {

using ImagePtr = VipsImagePtr;

std::string takeLibraryError() {
    return takeVipsError();
}

}  // namespace

std::expected<ImageThumbnail, ImageSourceError> ImageSource::thumbnail(
    const std::filesystem::path& path, int maxPixelSize) {
    auto failure = [&](std::string detail) {
        return std::unexpected(
            ImageSourceError{ImageSourceError::Kind::cannotOpen, path, std::move(detail)});
    };
    if (maxPixelSize < 1) return failure("thumbnail size below one pixel");
    if (!prepareImageLibrary()) return failure("the image library did not start");

    VipsImage* raw = nullptr;
    // Shrink-on-load to fit a square of the size; orientation applied, never enlarged.
    if (vips_thumbnail(path.c_str(), &raw, maxPixelSize, "height", maxPixelSize, "size",
                       VIPS_SIZE_DOWN, nullptr) != 0)
        return failure(takeLibraryError());
    ImagePtr image(raw);

    if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return failure(takeLibraryError());
    image.reset(raw);
    if (vips_cast_uchar(image.get(), &raw, nullptr) != 0) return failure(takeLibraryError());
    image.reset(raw);
    if (vips_image_get_bands(image.get()) == 3) {
        if (vips_bandjoin_const1(image.get(), &raw, 255.0, nullptr) != 0)
            return failure(takeLibraryError());
        image.reset(raw);
    }
    if (vips_image_get_bands(image.get()) != 4) return failure("unexpected number of bands");

    std::size_t length = 0;
    void* pixels = vips_image_write_to_memory(image.get(), &length);
    if (!pixels) return failure(takeLibraryError());
    ImageThumbnail result;
    result.width = vips_image_get_width(image.get());
    result.height = vips_image_get_height(image.get());
    result.rgba.resize(length);
    std::memcpy(result.rgba.data(), pixels, length);
    g_free(pixels);
    if (length != std::size_t(result.width) * std::size_t(result.height) * 4)
        return failure("unexpected pixel buffer size");
    return result;
}

}  // namespace platform

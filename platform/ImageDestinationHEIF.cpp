#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/ImageDestination.hpp"

namespace platform {

namespace {

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

bool isOpaque(const ImageThumbnail& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return true;
}

}  // namespace

std::expected<void, ImageWriteError> ImageDestination::writeHEIF(const ImageThumbnail& image,
                                                                 const std::filesystem::path& path,
                                                                 double quality) {
    auto failure = [&](ImageWriteError::Kind kind, std::string detail) {
        return std::unexpected(ImageWriteError{kind, path, std::move(detail), std::nullopt});
    };
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return failure(ImageWriteError::Kind::encodeFailed, "malformed pixel buffer");
    if (!std::isfinite(quality)) quality = 0.85;
    const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));

    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return failure(ImageWriteError::Kind::encodeFailed, "out of memory");
    heif_encoder* rawEncoder = nullptr;
    heif_error error =
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (error.code != heif_error_Ok)
        return failure(ImageWriteError::Kind::encoderMissing, error.message);
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), percent);
    // Not every HEVC encoder knows the preset; the default speed then applies.
    heif_encoder_set_parameter_string(encoder.get(), "preset",
                                      std::string(heifEncoderPreset).c_str());

    const bool opaque = isOpaque(image);
    heif_image* rawImage = nullptr;
    error = heif_image_create(image.width, image.height, heif_colorspace_RGB,
                              opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA,
                              &rawImage);
    if (error.code != heif_error_Ok)
        return failure(ImageWriteError::Kind::encodeFailed, error.message);
    std::unique_ptr<heif_image, ImageDeleter> picture(rawImage);
    error =
        heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width, image.height, 8);
    if (error.code != heif_error_Ok)
        return failure(ImageWriteError::Kind::encodeFailed, error.message);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (!plane) return failure(ImageWriteError::Kind::encodeFailed, "no pixel plane");
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.rgba.data() + std::size_t(y) * rowBytes;
        std::uint8_t* to = plane + std::size_t(y) * std::size_t(stride);
        if (!opaque) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            to[3 * x] = from[4 * x];
            to[3 * x + 1] = from[4 * x + 1];
            to[3 * x + 2] = from[4 * x + 2];
        }
    }

    heif_image_handle* rawHandle = nullptr;
    error =
        heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &rawHandle);
    if (error.code != heif_error_Ok)
        return failure(ImageWriteError::Kind::encodeFailed, error.message);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    error = heif_context_write_to_file(context.get(), path.c_str());
    if (error.code != heif_error_Ok)
        return failure(ImageWriteError::Kind::encodeFailed, error.message);
    return {};
}

}  // namespace platform

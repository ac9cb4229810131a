#include "platform/HEIFFileWriter.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

heif_compression_format formatOf(HEIFCodec codec) {
    return codec == HEIFCodec::hevc ? heif_compression_HEVC : heif_compression_AV1;
}

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};

}  // namespace

bool canWriteHEIF(HEIFCodec codec) {
    return heif_have_encoder_for_format(formatOf(codec)) != 0;
}

std::expected<void, std::string> writeHEIFFile(const std::filesystem::path& path, HEIFCodec codec,
                                               std::span<const std::uint8_t> pixels, int width,
                                               int height, int bands, int quality,
                                               std::optional<std::span<const std::uint8_t>> exif,
                                               std::string_view preset) {
    if ((bands != 3 && bands != 4) || width < 1 || height < 1 ||
        pixels.size() < static_cast<std::size_t>(width) * height * bands)
        return std::unexpected(std::string("the pixels do not match their size"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    heif_error error =
        heif_context_get_encoder_for_format(context.get(), formatOf(codec), &rawEncoder);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), quality);
    if (!preset.empty())
        heif_encoder_set_parameter_string(encoder.get(), "preset", std::string(preset).c_str());

    heif_image* rawImage = nullptr;
    const heif_chroma chroma =
        bands == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    error = heif_image_create(width, height, heif_colorspace_RGB, chroma, &rawImage);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const std::size_t row = static_cast<std::size_t>(width) * bands;
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, &pixels[y * row], row);

    heif_image_handle* handle = nullptr;
    error = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &handle);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    if (exif && !exif->empty())
        heif_context_add_exif_metadata(context.get(), handle, exif->data(),
                                       static_cast<int>(exif->size()));
    heif_image_handle_release(handle);
    error = heif_context_write_to_file(context.get(), path.c_str());
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    return {};
}

}  // namespace platform

#include "platform/HEIFFileWriter.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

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

namespace {

struct NclxDeleter {
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};

// A new image with one interleaved plane of `bitDepth` bits a sample; the
// plane's start and stride in bytes.
std::expected<std::unique_ptr<heif_image, ImageDeleter>, std::string> makeImage(
    int width, int height, heif_chroma chroma, int bitDepth, std::uint8_t*& plane, int& stride) {
    heif_image* rawImage = nullptr;
    heif_error error = heif_image_create(width, height, heif_colorspace_RGB, chroma, &rawImage);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    error = heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, bitDepth);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    return image;
}

// Encodes `image` into `context` and writes the file.
std::expected<void, std::string> encodeAndWrite(heif_context* context, heif_image* image,
                                                HEIFCodec codec, int quality,
                                                std::string_view preset, int encoderThreads,
                                                const heif_encoding_options* options,
                                                std::optional<std::span<const std::uint8_t>> exif,
                                                const std::filesystem::path& path) {
    heif_encoder* rawEncoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context, formatOf(codec), &rawEncoder);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), quality);
    if (!preset.empty())
        heif_encoder_set_parameter_string(encoder.get(), "preset", std::string(preset).c_str());
    if (encoderThreads > 0 && codec == HEIFCodec::hevc) {
        heif_encoder_set_parameter_string(encoder.get(), "x265:pools",
                                          std::to_string(encoderThreads).c_str());
        heif_encoder_set_parameter_string(encoder.get(), "x265:frame-threads", "1");
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_encode_image(context, image, encoder.get(), options, &handle);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    if (exif && !exif->empty())
        heif_context_add_exif_metadata(context, handle, exif->data(),
                                       static_cast<int>(exif->size()));
    heif_image_handle_release(handle);
    error = heif_context_write_to_file(context, path.c_str());
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    return {};
}

}  // namespace

std::expected<void, std::string> writeHEIFFile(const std::filesystem::path& path, HEIFCodec codec,
                                               std::span<const std::uint8_t> pixels, int width,
                                               int height, int bands, int quality,
                                               std::optional<std::span<const std::uint8_t>> exif,
                                               std::string_view preset, int encoderThreads) {
    if ((bands != 3 && bands != 4) || width < 1 || height < 1 ||
        pixels.size() < static_cast<std::size_t>(width) * height * bands)
        return std::unexpected(std::string("the pixels do not match their size"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    std::uint8_t* plane = nullptr;
    int stride = 0;
    auto image = makeImage(width, height,
                           bands == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                           8, plane, stride);
    if (!image) return std::unexpected(image.error());
    const std::size_t row = static_cast<std::size_t>(width) * bands;
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, &pixels[y * row], row);
    return encodeAndWrite(context.get(), image->get(), codec, quality, preset, encoderThreads,
                          nullptr, exif, path);
}

std::expected<void, std::string> writeHEIFFilePQ10(const std::filesystem::path& path,
                                                   std::span<const std::uint16_t> samples,
                                                   int width, int height, int quality,
                                                   std::string_view preset) {
    if (width < 1 || height < 1 || samples.size() < static_cast<std::size_t>(width) * height * 4)
        return std::unexpected(std::string("the pixels do not match their size"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    std::uint8_t* plane = nullptr;
    int stride = 0;
    auto image = makeImage(width, height, heif_chroma_interleaved_RRGGBB_LE, 10, plane, stride);
    if (!image) return std::unexpected(image.error());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * stride;
        const std::uint16_t* in = &samples[static_cast<std::size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const unsigned code = std::min(1023u, (in[x * 4 + c] + 32u) >> 6);
                out[(x * 3 + c) * 2] = static_cast<std::uint8_t>(code & 0xFF);
                out[(x * 3 + c) * 2 + 1] = static_cast<std::uint8_t>(code >> 8);
            }
        }
    }
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return std::unexpected(std::string("out of memory"));
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    nclx->transfer_characteristics = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    const heif_error error = heif_image_set_nclx_color_profile(image->get(), nclx.get());
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    options->output_nclx_profile = nclx.get();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    return encodeAndWrite(context.get(), image->get(), HEIFCodec::hevc, quality, preset, 0,
                          options.get(), std::nullopt, path);
}

std::expected<void, std::string> writeHEIFFileSRGB10(const std::filesystem::path& path,
                                                     std::span<const std::uint16_t> samples,
                                                     int width, int height, int bands,
                                                     int quality, std::string_view preset,
                                                     int encoderThreads) {
    if ((bands != 3 && bands != 4) || width < 1 || height < 1 ||
        samples.size() < static_cast<std::size_t>(width) * height * bands)
        return std::unexpected(std::string("the pixels do not match their size"));
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    std::uint8_t* plane = nullptr;
    int stride = 0;
    auto image = makeImage(
        width, height,
        bands == 4 ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE, 10,
        plane, stride);
    if (!image) return std::unexpected(image.error());
    const std::size_t row = static_cast<std::size_t>(width) * bands;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * stride;
        const std::uint16_t* in = &samples[static_cast<std::size_t>(y) * row];
        for (std::size_t i = 0; i < row; ++i) {
            // 16 to 10 bits, rounded: v * 1023 / 65535.
            const unsigned code = (in[i] * 1023u + 32767u) / 65535u;
            out[i * 2] = static_cast<std::uint8_t>(code & 0xFF);
            out[i * 2 + 1] = static_cast<std::uint8_t>(code >> 8);
        }
    }
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return std::unexpected(std::string("out of memory"));
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    const heif_error error = heif_image_set_nclx_color_profile(image->get(), nclx.get());
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    options->output_nclx_profile = nclx.get();
    return encodeAndWrite(context.get(), image->get(), HEIFCodec::hevc, quality, preset,
                          encoderThreads, options.get(), std::nullopt, path);
}

}  // namespace platform

#include "platform/HEIFFileWriter.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/ParallelBands.hpp"
#include "platform/Processors.hpp"

namespace platform {

namespace {

// The library's own file writer reports success for a file it could not
// open or fill: the bytes go through a stream whose every step is checked.
std::expected<void, std::string> writeContext(heif_context* context,
                                              const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) return std::unexpected(path.string() + ": " + std::strerror(errno));
    int failure = 0;
    heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* sink) {
                           auto* out = static_cast<std::pair<std::FILE*, int*>*>(sink);
                           if (std::fwrite(data, 1, size, out->first) == size)
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                           *out->second = errno;
                           return heif_error{heif_error_Encoding_error,
                                             heif_suberror_Cannot_write_output_data,
                                             "write failed"};
                       }};
    std::pair<std::FILE*, int*> sink{file.get(), &failure};
    const heif_error error = heif_context_write(context, &writer, &sink);
    if (std::fclose(file.release()) != 0 && failure == 0) failure = errno;
    if (error.code != heif_error_Ok || failure != 0)
        return std::unexpected(path.string() + ": " +
                               (failure != 0 ? std::strerror(failure) : error.message));
    return {};
}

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

// Tags `image` with a full-range signal description; the profile is kept
// for encoding options that name it.
std::expected<std::unique_ptr<heif_color_profile_nclx, NclxDeleter>, std::string> tagImage(
    heif_image* image, heif_color_primaries primaries, heif_transfer_characteristics transfer,
    heif_matrix_coefficients matrix) {
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return std::unexpected(std::string("out of memory"));
    nclx->color_primaries = primaries;
    nclx->transfer_characteristics = transfer;
    nclx->matrix_coefficients = matrix;
    nclx->full_range_flag = 1;
    const heif_error error = heif_image_set_nclx_color_profile(image, nclx.get());
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    return nclx;
}

// Options that write `nclx` into the file: the library's default drops an
// sRGB nclx (BT.709, sRGB transfer, BT.601, full range) as if unspecified.
std::unique_ptr<heif_encoding_options, OptionsDeleter> nclxOptions(heif_color_profile_nclx* nclx) {
    std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    return options;
}

// Full-range BT.601 YCbCr of 8-bit RGB, the encoder's default matrix, in the
// sums and rounding of the encoding library's own conversion, so that a file
// is the same whichever side converts.
struct YCbCrMatrix {
    float c[3][3];
};
constexpr float kKr = 0.299f, kKb = 0.114f;
constexpr YCbCrMatrix kBT601{{{kKr, 1 - kKr - kKb, kKb},
                              {-kKr / (1 - kKb) / 2, -(1 - kKr - kKb) / (1 - kKb) / 2, 0.5f},
                              {0.5f, -(1 - kKr - kKb) / (1 - kKr) / 2, -kKb / (1 - kKr) / 2}}};

inline std::uint8_t clipToByte(float v) {
    const long x = static_cast<long>(v + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(x, 0L, 255L));
}

inline void chromaOf(unsigned r, unsigned g, unsigned b, std::uint8_t* cb, std::uint8_t* cr) {
    const auto& c = kBT601.c;
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    *cb = clipToByte(fr * c[1][0] + fg * c[1][1] + fb * c[1][2] + 128);
    *cr = clipToByte(fr * c[2][0] + fg * c[2][1] + fb * c[2][2] + 128);
}

// The 4:2:0 image of interleaved 8-bit RGB(A) rows (`bands` 3 or 4): luma per
// pixel, chroma of each 2 x 2 block's truncated mean (of the pair, or the
// pixel itself, at an odd edge), sited at the block's centre; alpha as given.
// Row pairs in bands on `threads` workers.
std::expected<std::unique_ptr<heif_image, ImageDeleter>, std::string> makeYCbCr420(
    std::span<const std::uint8_t> pixels, int width, int height, int bands, int threads) {
    heif_image* rawImage = nullptr;
    heif_error error =
        heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &rawImage);
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (auto [channel, w, h] : {std::tuple{heif_channel_Y, width, height},
                                 std::tuple{heif_channel_Cb, chromaWidth, chromaHeight},
                                 std::tuple{heif_channel_Cr, chromaWidth, chromaHeight},
                                 std::tuple{heif_channel_Alpha, width, height}}) {
        if (channel == heif_channel_Alpha && bands != 4) continue;
        error = heif_image_add_plane(image.get(), channel, w, h, 8);
        if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    }
    int yStride = 0, cbStride = 0, crStride = 0, aStride = 0;
    std::uint8_t* yPlane = heif_image_get_plane(image.get(), heif_channel_Y, &yStride);
    std::uint8_t* cbPlane = heif_image_get_plane(image.get(), heif_channel_Cb, &cbStride);
    std::uint8_t* crPlane = heif_image_get_plane(image.get(), heif_channel_Cr, &crStride);
    std::uint8_t* aPlane =
        bands == 4 ? heif_image_get_plane(image.get(), heif_channel_Alpha, &aStride) : nullptr;
    if (!yPlane || !cbPlane || !crPlane || (bands == 4 && !aPlane))
        return std::unexpected(std::string("no image planes"));
    const std::size_t row = static_cast<std::size_t>(width) * bands;
    const auto& c = kBT601.c;
    constexpr int pairsPerBand = 16;
    parallelBands(
        (chromaHeight + pairsPerBand - 1) / pairsPerBand, unsigned(std::max(threads, 1)),
        [&](int band) {
            const int firstPair = band * pairsPerBand;
            const int endPair = std::min(chromaHeight, firstPair + pairsPerBand);
            for (int y = firstPair * 2; y < std::min(height, endPair * 2); ++y) {
                const std::uint8_t* in = pixels.data() + static_cast<std::size_t>(y) * row;
                std::uint8_t* out = yPlane + static_cast<std::size_t>(y) * yStride;
                for (int x = 0; x < width; ++x, in += bands) {
                    out[x] = clipToByte(static_cast<float>(in[0]) * c[0][0] +
                                        static_cast<float>(in[1]) * c[0][1] +
                                        static_cast<float>(in[2]) * c[0][2]);
                }
                if (aPlane) {
                    in = pixels.data() + static_cast<std::size_t>(y) * row;
                    std::uint8_t* alpha = aPlane + static_cast<std::size_t>(y) * aStride;
                    for (int x = 0; x < width; ++x) alpha[x] = in[x * 4 + 3];
                }
            }
            for (int pair = firstPair; pair < endPair; ++pair) {
                const int y = pair * 2;
                const std::uint8_t* upper = pixels.data() + static_cast<std::size_t>(y) * row;
                const std::uint8_t* lower = y + 1 < height ? upper + row : nullptr;
                std::uint8_t* cb = cbPlane + static_cast<std::size_t>(pair) * cbStride;
                std::uint8_t* cr = crPlane + static_cast<std::size_t>(pair) * crStride;
                for (int x = 0; x < width; x += 2) {
                    const std::uint8_t* p = upper + static_cast<std::size_t>(x) * bands;
                    const bool right = x + 1 < width;
                    unsigned rgb[3];
                    for (int k = 0; k < 3; ++k) {
                        if (lower && right) {
                            const std::uint8_t* q = lower + static_cast<std::size_t>(x) * bands;
                            rgb[k] = (p[k] + p[bands + k] + q[k] + q[bands + k]) / 4;
                        } else if (lower) {
                            rgb[k] = (p[k] + lower[static_cast<std::size_t>(x) * bands + k]) / 2;
                        } else if (right) {
                            rgb[k] = (p[k] + p[bands + k]) / 2;
                        } else {
                            rgb[k] = p[k];
                        }
                    }
                    chromaOf(rgb[0], rgb[1], rgb[2], cb + x / 2, cr + x / 2);
                }
            }
        });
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
    const auto encode = [&] {
        error = heif_context_encode_image(context, image, encoder.get(), options, &handle);
    };
    if (codec == HEIFCodec::hevc) {
        // The HEVC encoder fills its table of routines for a sample depth on
        // its first open in the process, without a lock: an encoder opened
        // meanwhile on another thread called an entry not yet filled. The
        // first encode at each depth runs while the others at it wait.
        static std::once_flag firstEncode[2];
        const heif_channel luma = heif_image_has_channel(image, heif_channel_Y)
                                      ? heif_channel_Y
                                      : heif_channel_interleaved;
        bool encoded = false;
        std::call_once(firstEncode[heif_image_get_bits_per_pixel_range(image, luma) > 8 ? 1 : 0],
                       [&] {
                           encode();
                           encoded = true;
                       });
        if (!encoded) encode();
    } else {
        encode();
    }
    if (error.code != heif_error_Ok) return std::unexpected(std::string(error.message));
    if (exif && !exif->empty())
        heif_context_add_exif_metadata(context, handle, exif->data(),
                                       static_cast<int>(exif->size()));
    heif_image_handle_release(handle);
    return writeContext(context, path);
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
    if (codec == HEIFCodec::hevc) {
        // The HEVC encoder takes 4:2:0, converted here on the encode's own
        // threads (the library would convert on one).
        const int threads =
            encoderThreads > 0 ? encoderThreads : static_cast<int>(platform::usableProcessors());
        auto image = makeYCbCr420(pixels, width, height, bands, threads);
        if (!image) return std::unexpected(image.error());
        // The encoder's signal description of its own conversion: BT.601
        // full range, primaries and transfer left unspecified.
        auto nclx = tagImage(image->get(), heif_color_primaries_unspecified,
                             heif_transfer_characteristic_unspecified,
                             heif_matrix_coefficients_ITU_R_BT_601_6);
        if (!nclx) return std::unexpected(nclx.error());
        return encodeAndWrite(context.get(), image->get(), codec, quality, preset, encoderThreads,
                              nullptr, exif, path);
    }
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
    auto nclx = tagImage(image->get(), heif_color_primaries_ITU_R_BT_2020_2_and_2100_0,
                         heif_transfer_characteristic_ITU_R_BT_2100_0_PQ,
                         heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance);
    if (!nclx) return std::unexpected(nclx.error());
    const auto options = nclxOptions(nclx->get());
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
    auto nclx = tagImage(image->get(), heif_color_primaries_ITU_R_BT_709_5,
                         heif_transfer_characteristic_IEC_61966_2_1,
                         heif_matrix_coefficients_ITU_R_BT_601_6);
    if (!nclx) return std::unexpected(nclx.error());
    const auto options = nclxOptions(nclx->get());
    return encodeAndWrite(context.get(), image->get(), HEIFCodec::hevc, quality, preset,
                          encoderThreads, options.get(), std::nullopt, path);
}

}  // namespace platform

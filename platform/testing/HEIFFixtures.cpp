#include "platform/testing/HEIFFixtures.hpp"

#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::testing {

HEIFSignal heifSignalOf(const std::filesystem::path& path) {
    HEIFSignal signal;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return signal;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    signal.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok &&
        nclx) {
        signal.primaries = nclx->color_primaries;
        signal.transfer = nclx->transfer_characteristics;
        signal.fullRange = nclx->full_range_flag;
        heif_nclx_color_profile_free(nclx);
    }
    const bool deep = signal.lumaBits > 8;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok)
        return signal;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    signal.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    signal.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane) return signal;
    const std::uint8_t* row = plane + static_cast<std::size_t>(signal.height / 2) * stride;
    for (int k = 0; k < 3; ++k) {
        const std::size_t at = static_cast<std::size_t>(signal.width / 2) * 3 + k;
        signal.centre[k] = deep ? row[at * 2] | (row[at * 2 + 1] << 8) : row[at];
    }
    return signal;
}

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// Encodes `image` alone into `path` (HEVC, quality 85, fastest preset) with
// the given nclx written as it stands.
bool encodeFixture(heif_image* image, heif_color_profile_nclx* nclx,
                   const std::filesystem::path& path) {
    Context context(heif_context_alloc(), &heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           &heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 85);
    heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(
        heif_encoding_options_alloc(), &heif_encoding_options_free);
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    return heif_context_encode_image(context.get(), image, encoder.get(), options.get(), nullptr)
                   .code == heif_error_Ok &&
           heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

std::uint64_t readBig(const std::vector<char>& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

void writeBig(std::vector<char>& bytes, std::size_t at, int size, std::uint64_t value) {
    for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

// The start of the first box of `type` among the boxes in [from, to).
std::optional<std::size_t> findBox(const std::vector<char>& bytes, std::size_t from,
                                   std::size_t to, std::string_view type) {
    while (from + 8 <= to) {
        const auto size = readBig(bytes, from, 4);
        if (size < 8) return std::nullopt;
        if (std::string_view(&bytes[from + 4], 4) == type) return from;
        from += size;
    }
    return std::nullopt;
}

// Adds `delta` to every extent's file offset in the iloc box at `at`.
void shiftItemLocations(std::vector<char>& bytes, std::size_t at, std::uint64_t delta) {
    const int version = static_cast<std::uint8_t>(bytes[at + 8]);
    std::size_t p = at + 12;
    const int offsetSize = static_cast<std::uint8_t>(bytes[p]) >> 4;
    const int lengthSize = bytes[p] & 0xF;
    const int baseSize = static_cast<std::uint8_t>(bytes[p + 1]) >> 4;
    const int indexSize = version >= 1 ? bytes[p + 1] & 0xF : 0;
    p += 2;
    const int idSize = version < 2 ? 2 : 4;
    const auto items = readBig(bytes, p, idSize);
    p += idSize;
    for (std::uint64_t item = 0; item < items; ++item) {
        p += idSize;
        // Items kept in the meta box's own data (construction method 1) stay.
        bool inFile = true;
        if (version >= 1) {
            inFile = (readBig(bytes, p, 2) & 0xF) == 0;
            p += 2;
        }
        p += 2;  // data reference index
        const bool hasBase = baseSize > 0 && readBig(bytes, p, baseSize) > 0;
        if (hasBase && inFile) writeBig(bytes, p, baseSize, readBig(bytes, p, baseSize) + delta);
        p += baseSize;
        const auto extents = readBig(bytes, p, 2);
        p += 2;
        for (std::uint64_t e = 0; e < extents; ++e) {
            p += indexSize;
            if (!hasBase && inFile && offsetSize > 0)
                writeBig(bytes, p, offsetSize, readBig(bytes, p, offsetSize) + delta);
            p += offsetSize + lengthSize;
        }
    }
}

}  // namespace

bool writeFlat10BitHEIF(const std::filesystem::path& path, int width, int height,
                        std::array<int, 3> rgb, int transfer, int primaries) {
    heif_image* raw = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE,
                          &raw)
            .code != heif_error_Ok)
        return false;
    Image image(raw, &heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 10).code !=
        heif_error_Ok)
        return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            const int code = rgb[static_cast<std::size_t>(x % 3)];
            plane[y * stride + x * 2] = static_cast<std::uint8_t>(code & 0xFF);
            plane[y * stride + x * 2 + 1] = static_cast<std::uint8_t>(code >> 8);
        }
    std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        heif_nclx_color_profile_alloc(), &heif_nclx_color_profile_free);
    nclx->color_primaries = static_cast<heif_color_primaries>(primaries);
    nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image.get(), nclx.get());
    return encodeFixture(image.get(), nclx.get(), path);
}

bool writeHEIFWithAuxiliary(const std::filesystem::path& path, int width, int height,
                            const std::string& auxiliaryType) {
    heif_image* raw = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &raw)
            .code != heif_error_Ok)
        return false;
    Image image(raw, &heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code !=
        heif_error_Ok)
        return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) std::memset(plane + y * stride, 0x80, std::size_t(width) * 4);
    if (!encodeFixture(image.get(), nullptr, path)) return false;

    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static constexpr std::string_view alphaType("urn:mpeg:hevc:2015:auxid:1\0", 27);
    const auto meta = findBox(bytes, 0, bytes.size(), "meta");
    if (!meta) return false;
    const std::size_t metaEnd = *meta + readBig(bytes, *meta, 4);
    const auto iloc = findBox(bytes, *meta + 12, metaEnd, "iloc");
    const auto iprp = findBox(bytes, *meta + 12, metaEnd, "iprp");
    if (!iloc || !iprp) return false;
    const auto ipco = findBox(bytes, *iprp + 8, *iprp + readBig(bytes, *iprp, 4), "ipco");
    if (!ipco) return false;
    const auto auxC = findBox(bytes, *ipco + 8, *ipco + readBig(bytes, *ipco, 4), "auxC");
    if (!auxC || std::string_view(&bytes[*auxC + 12], alphaType.size()) != alphaType) return false;
    // The mdat follows the meta box, so its offsets move by the growth.
    const std::string type = auxiliaryType + '\0';
    const auto delta = static_cast<std::int64_t>(type.size()) - std::int64_t(alphaType.size());
    shiftItemLocations(bytes, *iloc, static_cast<std::uint64_t>(delta));
    for (const std::size_t box : {*meta, *iprp, *ipco, *auxC})
        writeBig(bytes, box, 4, readBig(bytes, box, 4) + static_cast<std::uint64_t>(delta));
    bytes.erase(bytes.begin() + std::ptrdiff_t(*auxC + 12),
                bytes.begin() + std::ptrdiff_t(*auxC + 12 + alphaType.size()));
    bytes.insert(bytes.begin() + std::ptrdiff_t(*auxC + 12), type.begin(), type.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace platform::testing

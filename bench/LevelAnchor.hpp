// The anchor of the level benchmarks, on the libraries' own calls: a source
// decoded once (libvips' shrink-on-load thumbnail at 2048 px, or LibRaw's
// half-size 16-bit develop as `dcraw_emu -h -6` runs it), every level resized
// by libvips from the one before to the cache's size of it, each level
// written by bare libheif calls with the cache's encoder settings (x265
// preset, quality 85, 4:2:0 chroma, the deep levels at 10 bits) and libheif's
// own threading. Also the process's peak memory, for the figures.
#pragma once

#include <libheif/heif.h>
#include <libraw.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ImageDestination.hpp"

namespace levelanchor {

inline const std::string& call() {
    static const std::string text =
        "anchor: decode once, vips_resize cascade 2048/1024/512/256, libheif x265 preset=" +
        std::string(platform::ImageDestination::heifEncoderPreset) +
        " quality=85 chroma=420, 16-bit sources at 10 bits in the 2048 and 1024 levels (libheif's "
        "threads)";
    return text;
}

// One level image (3 bands) as HEIF through libheif: 8-bit samples at 8
// bits, 16-bit ones at 10 bits (as the cache writes deep levels).
inline bool writeHEIF(VipsImage* level, const std::filesystem::path& path) {
    std::size_t length = 0;
    void* pixels = vips_image_write_to_memory(level, &length);
    const int width = level->Xsize, height = level->Ysize;
    const bool deep = level->BandFmt == VIPS_FORMAT_USHORT;
    if (!pixels || level->Bands != 3 || (!deep && level->BandFmt != VIPS_FORMAT_UCHAR)) {
        g_free(pixels);
        return false;
    }
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    bool ok =
        heif_image_create(width, height, heif_colorspace_RGB,
                          deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB,
                          &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, width, height, deep ? 10 : 8).code ==
            heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const std::size_t row = std::size_t(width) * 3;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = plane + std::size_t(y) * stride;
            if (!deep) {
                std::memcpy(out, static_cast<const std::uint8_t*>(pixels) + y * row, row);
                continue;
            }
            const std::uint16_t* in = static_cast<const std::uint16_t*>(pixels) + y * row;
            for (std::size_t i = 0; i < row; ++i) {
                const unsigned code = (in[i] * 1023u + 32767u) / 65535u;
                out[i * 2] = static_cast<std::uint8_t>(code & 0xFF);
                out[i * 2 + 1] = static_cast<std::uint8_t>(code >> 8);
            }
        }
        ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
             heif_error_Ok;
    }
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 85);
        heif_encoder_set_parameter_string(
            encoder, "preset", std::string(platform::ImageDestination::heifEncoderPreset).c_str());
        heif_encoder_set_parameter_string(encoder, "chroma", "420");
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
                 heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (encoder) heif_encoder_release(encoder);
    if (image) heif_image_release(image);
    heif_context_free(context);
    g_free(pixels);
    return ok;
}

// The four levels of `largest` (taken over), each resized from the one
// before to the level's long edge, as the cache sizes them (a source smaller
// than a level is enlarged to it); written as `stem`_<size>.heic in `folder`
// when `encode`. 16-bit pixels stay 16-bit for the 2048 and 1024 levels and
// become 8-bit for the 512 and 256 ones, as the cache's deep levels.
inline bool writeLevels(VipsImage* largest, const std::filesystem::path& folder,
                        const std::string& stem, bool encode = true) {
    VipsImage* current = largest;
    bool ok = true;
    for (int size : {2048, 1024, 512, 256}) {
        const int edge = std::max(current->Xsize, current->Ysize);
        const bool narrow = size <= 512 && current->BandFmt == VIPS_FORMAT_USHORT;
        if (edge != size || narrow) {
            VipsImage* resized = nullptr;
            VipsImage* cast = nullptr;
            VipsImage* kept = nullptr;
            ok = vips_resize(current, &resized, double(size) / edge, nullptr) == 0 &&
                 (!narrow || vips_cast_uchar(resized, &cast, "shift", TRUE, nullptr) == 0) &&
                 (kept = vips_image_copy_memory(narrow ? cast : resized)) != nullptr;
            if (resized) g_object_unref(resized);
            if (cast) g_object_unref(cast);
            g_object_unref(current);
            current = kept;
            if (!ok) return false;
        }
        if (encode)
            ok = writeHEIF(current, folder / (stem + "_" + std::to_string(size) + ".heic"));
        else
            g_free(vips_image_write_to_memory(current, nullptr));
        if (!ok) break;
    }
    g_object_unref(current);
    return ok;
}

// A JPEG (or any libvips source) decoded once at 2048 px.
inline bool jpegLevels(const std::filesystem::path& file, const std::filesystem::path& folder) {
    VipsImage* thumbnail = nullptr;
    if (vips_thumbnail(file.c_str(), &thumbnail, 2048, nullptr) != 0) return false;
    VipsImage* kept = vips_image_copy_memory(thumbnail);
    g_object_unref(thumbnail);
    return kept && writeLevels(kept, folder, file.stem().string());
}

// A RAW file developed by LibRaw at half size and 16 bits (as `dcraw_emu -h
// -6`, with the camera's white balance), then the levels.
inline bool rawLevels(const std::filesystem::path& file, const std::filesystem::path& folder,
                      bool encode = true) {
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS)
        return false;
    raw->imgdata.params.half_size = 1;
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 16;
    if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
    if (!image) return false;
    VipsImage* kept =
        image->colors == 3 && image->bits == 16
            ? vips_image_new_from_memory_copy(image->data, image->data_size, image->width,
                                              image->height, 3, VIPS_FORMAT_USHORT)
            : nullptr;
    LibRaw::dcraw_clear_mem(image);
    return kept && writeLevels(kept, folder, file.stem().string(), encode);
}

// A line of /proc/self/status in KiB ("VmHWM:", "VmRSS:").
inline long statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}
// The process's peak resident memory in KiB since the last resetPeak().
inline long peakKilobytes() {
    return statusKilobytes("VmHWM:");
}
// Starts a new peak at the memory resident now, which it returns in KiB.
inline long resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKilobytes("VmRSS:");
}

// The CPU time of this whole process (every thread) so far, in seconds.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace levelanchor

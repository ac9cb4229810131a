#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/ImageDestination.hpp"
#include "platform/JPEGLibrary.hpp"

namespace platform {

namespace {

// The bytes of LittleCMS's built-in sRGB profile, made once.
const std::vector<std::uint8_t>& srgbProfileBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        if (!profile) return out;
        cmsUInt32Number length = 0;
        if (cmsSaveProfileToMem(profile, nullptr, &length) && length > 0) {
            out.resize(length);
            if (!cmsSaveProfileToMem(profile, out.data(), &length)) out.clear();
        }
        cmsCloseProfile(profile);
        return out;
    }();
    return bytes;
}

struct JPEGErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jumpOnJPEGError(j_common_ptr info) {
    auto* error = reinterpret_cast<JPEGErrorJump*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg reports errors by longjmp, so nothing here owns C++ objects: the
// output buffer is malloc'ed by libjpeg and handed back in `out`.
bool compressRGBA(const std::uint8_t* rgba, int width, int height, int quality,
                  const std::uint8_t* profile, unsigned int profileLength, unsigned char** out,
                  unsigned long* outLength, char* message) {
    jpeg_compress_struct info;
    JPEGErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnJPEGError;
    if (setjmp(error.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outLength);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    if (profileLength > 0) jpeg_write_icc_profile(&info, profile, profileLength);
    const std::size_t stride = std::size_t(width) * 4;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgba + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::expected<void, ImageWriteError> ImageDestination::writeJPEG(const ImageThumbnail& image,
                                                                 const std::filesystem::path& path,
                                                                 double quality) {
    auto failure = [&](std::string detail) {
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::encodeFailed, path, std::move(detail), {}});
    };
    if (auto checked = checkPixels(image, path); !checked) return checked;
    if (!(quality >= 0.0 && quality <= 1.0)) return failure("quality outside 0...1");
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    const auto& profile = srgbProfileBytes();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool compressed =
        compressRGBA(image.rgba.data(), image.width, image.height, q, profile.data(),
                     static_cast<unsigned int>(profile.size()), &buffer, &length, message);
    if (!compressed) {
        std::free(buffer);
        return failure(message);
    }
    auto written = writeEncoded(std::span<const std::uint8_t>(buffer, length), path);
    std::free(buffer);
    return written;
}

}  // namespace platform

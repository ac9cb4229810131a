#include "platform/JPEGFirstPass.hpp"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace platform {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool warned;  // damaged or cut data: left to the whole decode
};

extern "C" void leaveOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

extern "C" void noteMessage(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<ErrorManager*>(info->err)->warned = true;
}

bool everyDCKnown(const jpeg_decompress_struct& info) {
    if (!info.coef_bits) return false;
    for (int c = 0; c < info.num_components; ++c)
        if (info.coef_bits[c][0] < 0) return false;
    return true;
}

// Kept apart from its caller: nothing here has a destructor for the jump
// to skip, and `out` lives in the caller's frame.
bool decode(std::FILE* file, JPEGFirstPass* out) {
    jpeg_decompress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = leaveOnError;
    error.base.emit_message = noteMessage;
    error.warned = false;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1;
    const bool colour = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    if (!info.progressive_mode || (!grey && !colour)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 8;
    info.buffered_image = TRUE;
    info.do_block_smoothing = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    for (;;) {
        const int status = jpeg_consume_input(&info);
        if (status == JPEG_SUSPENDED || status == JPEG_REACHED_EOI) {
            if (!everyDCKnown(info)) {
                jpeg_destroy_decompress(&info);
                return false;
            }
            break;
        }
        if (status == JPEG_SCAN_COMPLETED && everyDCKnown(info)) break;
    }
    if (error.warned) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_output(&info, info.input_scan_number);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->bands = info.output_components;
    const std::size_t stride = std::size_t(out->width) * std::size_t(out->bands);
    out->pixels.resize(stride * std::size_t(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // The scans after this one are never read.
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<JPEGFirstPass> readJPEGFirstPass(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return std::nullopt;
    JPEGFirstPass pass;
    const bool read = decode(file, &pass);
    std::fclose(file);
    if (!read || pass.width < 1 || pass.height < 1) return std::nullopt;
    return pass;
}

}  // namespace platform

// LibRaw's own develop of a file, the reference the bridge's and the develop
// engine's pictures are held against: the camera's balance, sRGB primaries,
// white at the sensor's white level (no automatic brightening), half size.
#pragma once

#include <libraw.h>

#include <memory>

namespace rawbridge::testing {

struct ProcessedImageRelease {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageRelease>;

// Linear light in 16 bits, or with the sRGB transfer in 8 bits; none when
// LibRaw cannot develop the file.
inline ProcessedImage libRawDevelop(const char* path, bool srgbTransfer) {
    LibRaw reference;
    if (reference.open_file(path) != LIBRAW_SUCCESS || reference.unpack() != LIBRAW_SUCCESS)
        return nullptr;
    auto& params = reference.imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1;
    params.gamm[0] = srgbTransfer ? 1 / 2.4 : 1;
    params.gamm[1] = srgbTransfer ? 12.92 : 1;
    params.no_auto_bright = 1;
    params.half_size = 1;
    params.output_bps = srgbTransfer ? 8 : 16;
    if (reference.dcraw_process() != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    return ProcessedImage(reference.dcraw_make_mem_image(&error));
}

}  // namespace rawbridge::testing

// libFuzzer target: the bridge's decode entry points on arbitrary files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "raw-bridge/RawBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/qm-raw-fuzz-" + std::to_string(getpid()) + ".dng";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // The last byte picks the float path or the decoder's denoised pipeline.
    RawRgbImage* image = size > 0 && data[size - 1] % 2 ? raw_decode_rgb_denoised(path.c_str(), 1)
                                                        : raw_decode_rgb(path.c_str(), 1);
    if (image && (image->width < 1 || image->height < 1 || image->channels != 3)) __builtin_trap();
    raw_image_free(image);
    std::uint64_t length = 0;
    raw_preview_free(raw_extract_preview(path.c_str(), &length));
    return 0;
}

// libFuzzer target: the JPEG header reader over any bytes. It must never
// crash, hang or read out of bounds, and a header it returns must be sane.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/JPEGHeader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        fmemopen(const_cast<std::uint8_t*>(data), size, "rb"), std::fclose);
    if (!file) return 0;
    auto header = platform::readJPEGHeader(file.get());
    if (header && (header->width <= 0 || header->height <= 0 || header->components <= 0 ||
                   header->icc.size() > size || header->exif.size() > size))
        std::abort();
    return 0;
}

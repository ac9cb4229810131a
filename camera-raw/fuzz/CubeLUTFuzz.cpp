// libFuzzer target: the ".cube" reader over any bytes, and its ACEScct sniff.
// Neither may crash; an atlas it returns is N*N by N for the size it reports.
#include <cstdint>
#include <cstdlib>

#include "camera-raw/CubeLUT.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = platform::fuzz::inputFile(data, size, "fuzz.cube").string();
    std::int32_t n = 0;
    auto atlas = cameraraw::MGParseCubeLUT(path, &n);
    if (atlas &&
        (n < 2 || n > cameraraw::kMaxLUTSize || atlas->width != n * n || atlas->height != n))
        std::abort();
    if (!atlas && n != 0) std::abort();
    (void)cameraraw::MGCubeLUTDomain(path);
    return 0;
}

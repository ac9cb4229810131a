// libFuzzer target: the embedded-preview search over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw-bridge/EmbeddedPreview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto range = rawbridge::findEmbeddedPreview(std::span<const std::uint8_t>(data, size));
    // The end of the range is compared with size before its first byte is read; a stream has to
    // begin with 0xFF.
    if (range && (range->offset + range->length > size || data[range->offset] != 0xFF))
        __builtin_trap();
    return 0;
}

// libFuzzer entry for the XMP parser: any bytes are one packet's text. The
// parser must neither crash nor keep state from one packet into the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/xmp/XMPParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    quillmarsh::XMPParser parser;
    auto first = parser.parse(text);
    auto second = parser.parse(text);
    if (first.has_value() != second.has_value()) std::abort();
    return 0;
}

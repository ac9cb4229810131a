/*
 * Searches the tagged records of a RAF file's directory for one entry and returns the quotient of
 * its two numbers, or 0 on failure. The file variant loads just the header and the bytes up to the
 * directory's end, then leaves the parsing to the other. The big-endian readers do no bounds
 * check, so callers test the length first.
 */
#include "camera-raw/RafCameraAspect.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "platform/FileSystem.hpp"

namespace cameraraw {

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

float rafCameraAspect(const std::vector<std::uint8_t>& b) {
    if (b.size() < 112 ||
        std::string_view(reinterpret_cast<const char*>(b.data()), 8) != "FUJIFILM" ||
        std::string_view(reinterpret_cast<const char*>(b.data()) + 8, 8) != "CCD-RAW ")
        return 0;
    const std::uint32_t dir = be32(b, 92), length = be32(b, 96);
    if (dir < 112 || length < 4 || length > 1'048'576) return 0;
    // Data that ends early is still searched as far as it goes.
    const std::size_t end = std::min<std::size_t>(b.size(), std::size_t{dir} + length);
    if (std::size_t{dir} + 4 > end) return 0;
    const std::uint32_t count = be32(b, dir);
    std::size_t at = std::size_t{dir} + 4;
    // The count comes from the file, so the end of the data limits the loop too.
    for (std::uint32_t i = 0; i < count && at + 4 <= end; ++i) {
        const std::uint16_t tag = be16(b, at), size = be16(b, at + 2);
        at += 4;
        if (at + size > end) break;
        if (tag == 0x0115 && size == 4) {
            const float first = be16(b, at), second = be16(b, at + 2);
            if (first == 0 || second == 0) return 0;
            // The second number is divided by the first: 2 and 3 give 1.5.
            const float aspect = second / first;
            return aspect >= 0.2f && aspect <= 5.0f ? aspect : 0.0f;
        }
        at += size;
    }
    return 0;
}

float rafCameraAspectOfFile(const std::string& path) {
    if (!platform::FileSystem::checkRegularFile(path)) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::array<char, 112> head{};
    if (!in.read(head.data(), head.size())) return 0;
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    const std::uint32_t dir = be32(bytes, 92), length = be32(bytes, 96);
    if (std::string_view(head.data(), 8) != "FUJIFILM" || dir < 112 || length < 4 ||
        length > 1'048'576)
        return 0;
    bytes.resize(std::size_t{dir} + length);
    in.read(reinterpret_cast<char*>(bytes.data()) + 112,
            static_cast<std::streamsize>(bytes.size() - 112));
    // Cuts off what could not be read, so the zeros added by the resize are not parsed as records.
    bytes.resize(112 + static_cast<std::size_t>(in.gcount()));
    return rafCameraAspect(bytes);
}

}  // namespace cameraraw

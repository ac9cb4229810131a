// Test support: an 8-bit RGB PNG of any size, all black, written in
// milliseconds. Its rows (filter byte and samples) are all zero bytes, so its
// deflate stream is one literal zero followed by copies of 258 bytes at
// distance 1 under the fixed codes: about 13 bits for every 258 bytes, so a
// 20,000 x 20,000 picture is a file of 7.6 MB that decodes to 1.2 GB.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform::testing {

namespace blackpng {

class BitWriter {
public:
    // A Huffman code, its most significant bit first.
    void code(std::uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) bit((bits >> i) & 1u);
    }
    void bit(std::uint32_t value) {
        if (used_ == 0) bytes.push_back(0);
        bytes.back() |= static_cast<std::uint8_t>(value << used_);
        used_ = (used_ + 1) % 8;
    }
    std::vector<std::uint8_t> bytes;

private:
    int used_ = 0;
};

inline std::uint32_t crc32(std::string_view type, const std::vector<std::uint8_t>& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    auto add = [&](std::uint8_t byte) { c = table[(c ^ byte) & 0xFFu] ^ (c >> 8); };
    for (char ch : type) add(static_cast<std::uint8_t>(ch));
    for (std::uint8_t byte : data) add(byte);
    return c ^ 0xFFFFFFFFu;
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

inline void chunk(std::ofstream& file, std::string_view type,
                  const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> head;
    put32(head, std::uint32_t(data.size()));
    head.insert(head.end(), type.begin(), type.end());
    std::vector<std::uint8_t> tail;
    put32(tail, crc32(type, data));
    file.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    file.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
}

// Bytes of the filtered rows: every row a filter byte and three per pixel,
// for each of Adam7's seven passes when interlaced.
inline std::uint64_t rowBytes(std::uint64_t width, std::uint64_t height, bool interlaced) {
    if (!interlaced) return height * (1 + 3 * width);
    constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : passes) {
        const std::uint64_t w = width > std::uint64_t(p[0]) ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const std::uint64_t h =
            height > std::uint64_t(p[1]) ? (height - p[1] + p[3] - 1) / p[3] : 0;
        if (w > 0 && h > 0) total += h * (1 + 3 * w);
    }
    return total;
}

}  // namespace blackpng

inline void writeBlackPNG(const std::filesystem::path& path, std::uint32_t width,
                          std::uint32_t height, bool interlaced = false) {
    using namespace blackpng;
    std::ofstream file(path, std::ios::binary);
    constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    file.write(reinterpret_cast<const char*>(signature.data()), signature.size());
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    chunk(file, "IHDR", header);

    const std::uint64_t zeros = rowBytes(width, height, interlaced);
    BitWriter deflate;
    deflate.bit(1);  // the final block
    deflate.bit(1);  // type 1, the fixed codes: its low bit first
    deflate.bit(0);
    deflate.code(0x30, 8);  // literal 0
    std::uint64_t left = zeros - 1;
    for (; left >= 258; left -= 258) {
        deflate.code(0xC5, 8);  // length 258 (code 285)
        deflate.code(0, 5);     // distance 1 (code 0)
    }
    for (; left > 0; --left) deflate.code(0x30, 8);
    deflate.code(0, 7);  // end of block
    std::vector<std::uint8_t> idat{0x78, 0x01};
    idat.insert(idat.end(), deflate.bytes.begin(), deflate.bytes.end());
    // Adler-32 of zero bytes: its first sum stays 1, the second counts them.
    put32(idat, std::uint32_t((zeros % 65521) << 16 | 1u));
    chunk(file, "IDAT", idat);
    chunk(file, "IEND", {});
}

}  // namespace platform::testing

/*
 * Builds small JPEG byte streams in memory and checks what readJPEGHeader reports for them. The
 * helpers nest: segment wraps a payload in a marker and length, iccChunk and frame supply
 * particular payloads, and jpeg joins the parts between a start marker and a scan. read then hands
 * the bytes over as a FILE, so no test touches the disk. One test covers a header that reads in
 * full, the other damaged profiles and refused streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/JPEGHeader.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The big-endian length counts its own two bytes but not the marker, so a 6-byte payload is
// written as 00 08. A payload over 65533 bytes would overflow the field.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    Bytes out(4 + payload.size());
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = std::uint8_t((payload.size() + 2) >> 8);
    out[3] = std::uint8_t((payload.size() + 2) & 0xFF);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The explicit length of 12 keeps the NUL that ends the identifier; without it the view would stop
// at 11 bytes. Sequence numbers start at 1.
Bytes iccChunk(int sequence, int count, const std::string& data) {
    Bytes payload = text(std::string_view("ICC_PROFILE\0", 12));
    payload.push_back(std::uint8_t(sequence));
    payload.push_back(std::uint8_t(count));
    Bytes body = text(data);
    payload.insert(payload.end(), body.begin(), body.end());
    return segment(0xE2, payload);
}

// 640 x 480 with `components` components.
Bytes frame(int components, std::uint8_t marker = 0xC0) {
    return segment(marker, {8, 0x01, 0xE0, 0x02, 0x80, std::uint8_t(components)});
}

// A scan is added after the parts in every case, so an empty list gives a stream whose scan comes
// with no frame before it.
Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    Bytes scan = segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0x12, 0x34});  // pixel data, cut off
    return out;
}

// The stream reads straight from the vector's storage, so bytes must outlive it; mode "rb" keeps
// the const_cast harmless.
std::optional<JPEGHeader> read(const Bytes& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"), std::fclose);
    return readJPEGHeader(file.get());
}

TEST(JPEGHeader, FrameSizeComponentsExifAndAssembledProfile) {
    const Bytes exif = segment(0xE1, text(std::string_view("Exif\0\0II*\0", 10)));
    const Bytes xmp = segment(0xE1, text("http://ns.adobe.com/xap/1.0/\0<x/>"));
    // Chunks out of order, fill bytes before a marker, an unknown segment.
    Bytes fill{0xFF, 0xFF};
    // The profile must be joined by sequence number, as "world" arrives before "hello ".
    auto header = read(jpeg({xmp, exif, iccChunk(2, 2, "world"), fill, iccChunk(1, 2, "hello "),
                             segment(0xED, text("Photoshop")), frame(3, 0xC2)}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 640);
    EXPECT_EQ(header->height, 480);
    EXPECT_EQ(header->components, 3);
    EXPECT_EQ(std::string(header->icc.begin(), header->icc.end()), "hello world");
    // The six-byte "Exif" prefix is stripped, leaving four of the ten payload bytes.
    EXPECT_EQ(std::string(header->exif.begin(), header->exif.end()), std::string("II*\0", 4));

    auto tiny = read(Bytes(std::begin(testing::tinyJPEG), std::end(testing::tinyJPEG)));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->components, 1);
}

TEST(JPEGHeader, ABrokenProfileIsDroppedAndBadMarkersRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool reads;
    };
    // Damage to the profile alone costs only the profile. The cut-off segment declares 0x4000
    // bytes but holds one, and a length of 1 cannot even cover the length field.
    const std::vector<Case> cases{
        {"missing chunk", jpeg({iccChunk(1, 3, "a"), iccChunk(3, 3, "c"), frame(4)}), true},
        {"chunk twice", jpeg({iccChunk(1, 2, "a"), iccChunk(1, 2, "a"), frame(4)}), true},
        {"counts differ", jpeg({iccChunk(1, 2, "a"), iccChunk(2, 3, "b"), frame(4)}), true},
        {"no frame before the scan", jpeg({}), false},
        {"two frames", jpeg({frame(3), frame(3)}), false},
        {"height from a later marker", jpeg({segment(0xC0, {8, 0, 0, 0x02, 0x80, 3})}), false},
        {"not a JPEG", text("GIF89a"), false},
        {"cut off in a segment", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E'}, false},
        {"bad length", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, false},
        {"ends before a scan", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto header = read(c.bytes);
        ASSERT_EQ(header.has_value(), c.reads);
        if (header) {
            // Each readable case uses frame(4), so this shows that the frame after the bad chunks
            // was still reached.
            EXPECT_EQ(header->components, 4);
            EXPECT_TRUE(header->icc.empty());
        }
    }
}

}  // namespace
}  // namespace platform

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "raw-bridge/EmbeddedPreview.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-bridge/tests/JpegBytes.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace rawbridge {
namespace {

using testing::makeJpeg;
using testing::TiffBuilder;

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EmbeddedPreviewTest, StreamCheckFollowsMarkersToTheEnd) {
    auto baseline = makeJpeg(100);
    auto check = isValidJpegStream(baseline, 0, baseline.size());
    EXPECT_TRUE(check.valid);
    EXPECT_EQ(check.length, baseline.size());

    auto lossless = makeJpeg(100, 0xC3);
    EXPECT_FALSE(isValidJpegStream(lossless, 0, lossless.size()).valid);
    auto progressive = makeJpeg(10, 0xC2);
    EXPECT_TRUE(isValidJpegStream(progressive, 0, progressive.size()).valid);
    // The window ends the stream: a declared length short of EOI fails even
    // when the end marker lies inside the data.
    EXPECT_FALSE(isValidJpegStream(baseline, 0, baseline.size() - 1).valid);
    // No frame header: not an image.
    std::vector<std::uint8_t> noFrame{0xFF, 0xD8, 0xFF, 0xDA, 0, 4, 0, 0, 1, 2, 0xFF, 0xD9};
    EXPECT_FALSE(isValidJpegStream(noFrame, 0, noFrame.size()).valid);
    std::vector<std::uint8_t> tiny{0xFF, 0xD8, 0xFF};
    EXPECT_FALSE(isValidJpegStream(tiny, 0, 3).valid);
}

// A TIFF with a small thumbnail in IFD0 and a larger strip in a SubIFD.
std::vector<std::uint8_t> rawWithPreviews(bool bigEndian, std::uint8_t stripFrame,
                                          std::size_t stripSize, std::size_t thumbSize,
                                          std::size_t trailing = 0) {
    TiffBuilder tiff(bigEndian);
    int ifd0 = tiff.addIfd();
    int sub = tiff.addIfd();
    auto thumb = makeJpeg(thumbSize);
    auto strip = makeJpeg(stripSize, stripFrame);
    std::size_t stripLength = strip.size() + trailing;
    strip.resize(stripLength, 0xAB);
    int thumbBlob = tiff.addBlob(thumb);
    int stripBlob = tiff.addBlob(strip);
    tiff.addBlobOffset(ifd0, 513, thumbBlob);
    tiff.add(ifd0, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(thumb.size())});
    tiff.addIfdOffsets(ifd0, 330, {sub});
    tiff.add(sub, 259, TiffBuilder::SHORT, {stripFrame == 0xC3 ? 7 : 6});
    tiff.addBlobOffset(sub, 273, stripBlob, TiffBuilder::LONG);
    tiff.add(sub, 279, TiffBuilder::SHORT, {static_cast<std::int64_t>(stripLength)});
    return tiff.build(ifd0);
}

TEST(EmbeddedPreviewTest, ChoosesTheLongestValidCandidate) {
    struct Case {
        const char* name;
        bool bigEndian;
        std::uint8_t stripFrame;
        std::size_t trailing;
        bool stripWins;
    };
    const Case cases[] = {
        {"baseline strip beats thumbnail", false, 0xC0, 0, true},
        {"big-endian SHORT values read by type", true, 0xC0, 0, true},
        {"lossless raw strip is skipped", false, 0xC3, 0, false},
        {"trailing bytes stay with the declared length", false, 0xC0, 7, true},
    };
    for (const auto& c : cases) {
        auto file = rawWithPreviews(c.bigEndian, c.stripFrame, 6000, 900, c.trailing);
        auto range = findEmbeddedPreview(file);
        ASSERT_TRUE(range) << c.name;
        std::size_t expected =
            c.stripWins ? makeJpeg(6000).size() + c.trailing : makeJpeg(900).size();
        EXPECT_EQ(range->length, expected) << c.name;
        EXPECT_EQ(file[range->offset], 0xFF) << c.name;
        EXPECT_EQ(file[range->offset + 1], 0xD8) << c.name;
    }
}

TEST(EmbeddedPreviewTest, DamagedStructuresEndAndFallBackToTheScan) {
    // An IFD chain pointing back at itself, with no candidates: the walk ends
    // and the scan finds the longer of two streams.
    TiffBuilder tiff;
    int ifd0 = tiff.addIfd();
    tiff.add(ifd0, 256, TiffBuilder::LONG, {1});
    tiff.setNextOffset(ifd0, 8);
    tiff.addBlob(makeJpeg(50));
    tiff.addBlob(makeJpeg(400));
    auto file = tiff.build(ifd0);
    auto range = findEmbeddedPreview(file);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->length, makeJpeg(400).size());

    // Not TIFF at all: straight to the scan; equal lengths keep the first.
    auto two = concat(concat({'f', 't', 'y', 'p', 0, 0}, makeJpeg(30)), makeJpeg(30));
    range = findEmbeddedPreview(two);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->offset, 6u);

    // A StripOffsets entry with two values is ignored; the thumbnail stays.
    TiffBuilder strips;
    int ifd = strips.addIfd();
    auto big = strips.addBlob(makeJpeg(3000));
    auto thumb = strips.addBlob(makeJpeg(20));
    strips.add(ifd, 259, TiffBuilder::SHORT, {6});
    strips.add(ifd, 273, TiffBuilder::LONG, {0, 0});
    strips.add(ifd, 279, TiffBuilder::LONG, {static_cast<std::int64_t>(makeJpeg(3000).size()), 0});
    strips.addBlobOffset(ifd, 513, thumb);
    strips.add(ifd, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(makeJpeg(20).size())});
    (void)big;
    auto stripFile = strips.build(ifd);
    range = findEmbeddedPreview(stripFile);
    ASSERT_TRUE(range);
    // The scan is not reached: the thumbnail candidate is valid.
    EXPECT_EQ(range->length, makeJpeg(20).size());

    std::vector<std::uint8_t> header{'I', 'I', 0x2A, 0, 1, 0};
    EXPECT_FALSE(findEmbeddedPreview(header));
    EXPECT_FALSE(findEmbeddedPreview(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
}

// Entries of types the walk does not read by type (a signed or undefined
// offset, a signed list of SubIFDs) are taken as 32-bit values.
TEST(EmbeddedPreviewTest, EntriesOfOtherTypesAreReadAsLongs) {
    for (const bool bigEndian : {false, true}) {
        TiffBuilder tiff(bigEndian);
        const int ifd0 = tiff.addIfd();
        const int a = tiff.addIfd();
        const int b = tiff.addIfd();
        const auto thumb = makeJpeg(200);
        tiff.addBlobOffset(ifd0, 513, tiff.addBlob(thumb), TiffBuilder::SLONG);
        tiff.add(ifd0, 514, TiffBuilder::UNDEFINED, {static_cast<std::int64_t>(thumb.size())});
        tiff.addIfdOffsets(ifd0, 330, {a, b}, TiffBuilder::SLONG);
        tiff.add(a, 256, TiffBuilder::LONG, {1});
        const auto preview = makeJpeg(900);
        tiff.addBlobOffset(b, 513, tiff.addBlob(preview));
        tiff.add(b, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(preview.size())});
        const auto file = tiff.build(ifd0);
        const auto range = findEmbeddedPreview(file);
        ASSERT_TRUE(range) << bigEndian;
        EXPECT_EQ(range->length, preview.size()) << bigEndian;

        // With the larger stream out of the walk, the signed thumbnail offset
        // is the only candidate, found before the scan.
        TiffBuilder one(bigEndian);
        const int only = one.addIfd();
        one.addBlobOffset(only, 513, one.addBlob(thumb), TiffBuilder::SLONG);
        one.add(only, 514, TiffBuilder::UNDEFINED, {static_cast<std::int64_t>(thumb.size())});
        auto bytes = one.build(only);
        bytes.insert(bytes.end(), preview.begin(), preview.end());
        const auto thumbRange = findEmbeddedPreview(bytes);
        ASSERT_TRUE(thumbRange) << bigEndian;
        EXPECT_EQ(thumbRange->length, thumb.size()) << bigEndian;
    }
}

TEST(EmbeddedPreviewTest, SubIFDListsAreCappedAtEight) {
    TiffBuilder tiff;
    int ifd0 = tiff.addIfd();
    std::vector<int> subs;
    for (int i = 0; i < 20; ++i) {
        int sub = tiff.addIfd();
        subs.push_back(sub);
        auto jpeg = makeJpeg(100 + 50 * i);
        tiff.addBlobOffset(sub, 513, tiff.addBlob(jpeg));
        tiff.add(sub, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(jpeg.size())});
    }
    tiff.addIfdOffsets(ifd0, 330, subs);
    auto file = tiff.build(ifd0);
    // Only the candidates of the first eight SubIFDs come from the walk; the
    // longest of them is the eighth.
    auto range = findEmbeddedPreview(file);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->length, makeJpeg(100 + 50 * 7).size());
}

TEST(EmbeddedPreviewTest, CEntryPointCopiesThePreviewBehindALengthWord) {
    char path[] = "/tmp/qm-preview-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    auto file = rawWithPreviews(false, 0xC0, 500, 50);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    std::uint64_t length = 0;
    std::uint8_t* bytes = raw_extract_preview(path, &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, makeJpeg(500).size());
    std::uint64_t word = 0;
    std::memcpy(&word, bytes - 8, 8);
    EXPECT_EQ(word, length);
    EXPECT_EQ(bytes[0], 0xFF);
    raw_preview_free(bytes);
    raw_preview_free(nullptr);
    unlink(path);

    length = 99;
    EXPECT_EQ(raw_extract_preview(nullptr, &length), nullptr);
    EXPECT_EQ(raw_extract_preview("", &length), nullptr);
    EXPECT_EQ(raw_extract_preview("/tmp/\xff\xfe", &length), nullptr);
    EXPECT_EQ(raw_extract_preview("/nonexistent/file.cr2", &length), nullptr);
    EXPECT_EQ(length, 99u);
}

}  // namespace
}  // namespace rawbridge

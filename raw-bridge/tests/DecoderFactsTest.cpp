/*
 * Checks how the facts of a capture are put together from the file's tags, the decoder's record
 * and the white balance gains. No file is opened: decoderWithFacts fills a LibRaw record by hand,
 * and each test passes it to rawCaptureFacts with or without tags.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "raw-bridge/DecoderFacts.hpp"

namespace rawbridge {
namespace {

// The decoder's record of a turned picture with all its facts.
std::unique_ptr<LibRaw> decoderWithFacts() {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    auto& d = raw->imgdata;
    std::strcpy(d.idata.make, "Maker");
    std::strcpy(d.idata.model, "Model X");
    d.sizes.flip = 6;
    d.other.iso_speed = 800;
    d.other.shutter = 1.0f / 250.0f;
    d.other.aperture = 5.6f;
    d.other.focal_len = 35;
    return raw;
}

TEST(DecoderFactsTest, UnreadableMetadataKeepsTheDefaults) {
    const auto raw = decoderWithFacts();
    const RawCaptureInfo info = rawCaptureFacts(std::nullopt, raw->imgdata, {2, 1, 1.5f});
    // The record says flip 6 and ISO 800, yet without tags neither is taken over; only the gains
    // come through.
    EXPECT_EQ(info.orientation, 1u);
    EXPECT_EQ(info.iso, 0);
    EXPECT_EQ(info.exposure_time, 0);
    EXPECT_EQ(info.f_number, 0);
    EXPECT_EQ(info.focal_length, 0);
    EXPECT_STREQ(info.make, "");
    EXPECT_STREQ(info.model, "");
    EXPECT_FLOAT_EQ(info.wb_r, 2);
    EXPECT_FLOAT_EQ(info.wb_b, 1.5f);
}

TEST(DecoderFactsTest, TheDecodersMakeAndModelStandInForTagsThatNameNone) {
    const auto raw = decoderWithFacts();
    ExifFacts exif;
    exif.orientation = 3;
    exif.isoSpeedRatings = 200;
    RawCaptureInfo info = rawCaptureFacts(exif, raw->imgdata, {1, 1, 1});
    EXPECT_EQ(info.orientation, 3u);
    EXPECT_FLOAT_EQ(info.iso, 200);
    // The decoder's aperture of 5.6 does not fill in for the missing tag; make and model alone do.
    EXPECT_EQ(info.f_number, 0);
    EXPECT_STREQ(info.make, "Maker");
    EXPECT_STREQ(info.model, "Model X");
    exif.make = "Tag Maker";
    exif.model = "Tag Model";
    info = rawCaptureFacts(exif, raw->imgdata, {1, 1, 1});
    EXPECT_STREQ(info.make, "Tag Maker");
    EXPECT_STREQ(info.model, "Tag Model");
}

}  // namespace
}  // namespace rawbridge

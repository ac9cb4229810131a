#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "raw-bridge/DecoderFacts.hpp"

namespace rawbridge {
namespace {

TEST(DecoderFactsTest, TheDecodersReadingStandsInForUnreadableTags) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    auto& d = raw->imgdata;
    std::strcpy(d.idata.make, "Maker");
    std::strcpy(d.idata.model, "Model X");
    d.other.iso_speed = 800;
    d.other.shutter = 1.0f / 250.0f;
    d.other.aperture = 5.6f;
    d.other.focal_len = 35;
    struct Case {
        int flip;
        std::uint32_t orientation;
    };
    for (const Case c : {Case{0, 1}, Case{3, 3}, Case{5, 8}, Case{6, 6}}) {
        d.sizes.flip = c.flip;
        const RawCaptureInfo info = captureFacts(decoderFacts(d), {2, 1, 1.5f});
        SCOPED_TRACE(c.flip);
        EXPECT_EQ(info.orientation, c.orientation);
        EXPECT_FLOAT_EQ(info.iso, 800);
        EXPECT_FLOAT_EQ(info.exposure_time, 1.0f / 250.0f);
        EXPECT_FLOAT_EQ(info.f_number, 5.6f);
        EXPECT_FLOAT_EQ(info.focal_length, 35);
        EXPECT_STREQ(info.make, "Maker");
        EXPECT_STREQ(info.model, "Model X");
        EXPECT_FLOAT_EQ(info.wb_b, 1.5f);
    }
    // What the file does not record stays 0.
    d.other.iso_speed = d.other.shutter = d.other.aperture = d.other.focal_len = 0;
    const RawCaptureInfo info = captureFacts(decoderFacts(d), {2, 1, 1.5f});
    EXPECT_EQ(info.iso, 0);
    EXPECT_EQ(info.exposure_time, 0);
    EXPECT_EQ(info.f_number, 0);
    EXPECT_EQ(info.focal_length, 0);
}

}  // namespace
}  // namespace rawbridge

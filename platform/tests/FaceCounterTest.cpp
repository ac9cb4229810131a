/*
 * Draws simple faces into RGBA pictures and checks how many the counter finds in them. picture()
 * asks faceGrey() for each pixel near a face centre, and faceGrey() tests the point against a set
 * of ellipses. Pictures without pixels, with too few bytes or with no cascade loaded must count as
 * 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/FaceCounter.hpp"

namespace platform {
namespace {

bool inEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// A drawn frontal face (hair, skin, brows, eyes, nose, mouth) of `scale`
// centred at (cx, cy), grey on grey.
std::uint8_t faceGrey(double x, double y, double cx, double cy, double scale) {
    const double s = scale;
    // The first ellipse that contains the point wins, so the small features are tested before the
    // skin they lie on. With the skin first, they would vanish under its grey of 200.
    if (inEllipse(x, y, cx, cy - 95 * s, 75 * s, 30 * s)) return 40;
    if (inEllipse(x, y, cx, cy + 45 * s, 24 * s, 7 * s)) return 70;
    if (inEllipse(x, y, cx, cy + 5 * s, 6 * s, 18 * s)) return 170;
    if (inEllipse(x, y, cx - 30 * s, cy - 42 * s, 18 * s, 4 * s) ||
        inEllipse(x, y, cx + 30 * s, cy - 42 * s, 18 * s, 4 * s))
        return 50;
    if (inEllipse(x, y, cx - 30 * s, cy - 25 * s, 14 * s, 7 * s) ||
        inEllipse(x, y, cx + 30 * s, cy - 25 * s, 14 * s, 7 * s))
        return 30;
    if (inEllipse(x, y, cx, cy, 70 * s, 90 * s)) return 200;
    return 90;
}

ImageThumbnail picture(int width, int height, const std::vector<double>& faceCentresX) {
    ImageThumbnail out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t grey = 90;
            // The strip of 200 pixels is wider than the hair, the widest part at 150, and its
            // background is the same 90 as outside, so it leaves no edge. Centres 160 and 480 give
            // strips that do not meet.
            for (const double cx : faceCentresX)
                if (std::abs(x - cx) < 100) grey = faceGrey(x, y, cx, height / 2.0, 1.0);
            auto* p = &out.rgba[(std::size_t(y) * width + x) * 4];
            // A warm tint: the counter must weigh the channels, not read one.
            p[0] = static_cast<std::uint8_t>(std::min(255, grey + 20));
            p[1] = grey;
            p[2] = static_cast<std::uint8_t>(std::max(0, grey - 20));
            p[3] = 255;
        }
    }
    return out;
}

TEST(FaceCounterTest, CountsTheFrontalFacesOfAPicture) {
    FaceCounter counter;
    ASSERT_TRUE(counter.isAvailable()) << FaceCounter::standardCascade();
    // A 320 by 320 picture needs 409600 bytes; the short buffer has 16 and must be refused rather
    // than read past its end.
    const struct {
        const char* what;
        ImageThumbnail image;
        int faces;
    } cases[] = {
        {"flat", picture(320, 320, {}), 0},
        {"one face", picture(320, 320, {160}), 1},
        {"two faces side by side", picture(640, 320, {160, 480}), 2},
        {"empty", ImageThumbnail{}, 0},
        {"short buffer", ImageThumbnail{320, 320, std::vector<std::uint8_t>(16)}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(counter.count(c.image), c.faces) << c.what;
}

TEST(FaceCounterTest, WithoutItsCascadeItCountsNothing) {
    FaceCounter counter("/nonexistent/cascade.xml");
    EXPECT_FALSE(counter.isAvailable());
    // The same picture counts as one face when the cascade is loaded, so the 0 comes from the
    // missing cascade.
    EXPECT_EQ(counter.count(picture(320, 320, {160})), 0);
}

}  // namespace
}  // namespace platform

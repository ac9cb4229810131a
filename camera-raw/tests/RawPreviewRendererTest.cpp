/*
 * Renders a flat picture once as a full export and then as three preview tiles, and checks that
 * the grain lands on the same picture points in both. Each preview pixel is mapped back to
 * full-picture coordinates through the view's source rectangle and scale, and its red value is
 * compared with the export pixel there. Pixels whose two sample points fall into different grain
 * cells are left out.
 */
#include "camera-raw/RawPreviewRenderer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

HalfImageRef flatPicture(int w, int h, float value = 0.18f) {
    auto image = std::make_shared<HalfImage>(w, h);
    // Each fourth component is alpha and stays 1, so the picture is opaque whatever `value` is.
    for (std::size_t i = 0; i < image->rgba.size(); ++i)
        image->rgba[i] = floatToHalf(i % 4 == 3 ? 1.0f : value);
    return image;
}

// Starts from the defaults so that grain is the one slider set apart from them.
MGAdjustValues grainValues(float grain) {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    v.adjust[sliderGrain] = grain;
    return v;
}

float red(const DevelopedPixels& p, int x, int y) {
    // Rows are packed with four components a pixel; the cast makes the index arithmetic unsigned
    // and wide before the multiplication.
    return MGHalfToFloat(p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4]);
}

// A flat picture shows nothing but its grain, so a preview pixel and the
// export pixel under it agree exactly when they read the same grain cell.
TEST(RawPreviewRendererTest, GrainStaysOnThePictureWhenPannedOrZoomed) {
    const HalfImageRef full = flatPicture(96, 64);
    const MGAdjustValues values = grainValues(100);
    DevelopedPixels exported;
    ASSERT_TRUE(MGRenderDevelopedPixels(full, values, false, exported));
    // fullScale is preview pixels per full-picture pixel: the second view spreads 20 pixels over
    // 40, giving 2. The half-size copy maps one source pixel to one preview pixel but two picture
    // pixels, giving 0.5.
    const struct {
        const char* name;
        HalfImageRef source;
        float left, top, right, bottom;
        int width, height;
        float fullScale, fullPerSource;
    } views[] = {
        {"actual pixels, panned", full, 17, 9, 57, 49, 40, 40, 1, 1},
        {"zoomed in twice, panned", full, 21, 13, 41, 33, 40, 40, 2, 1},
        {"half-size copy, panned", flatPicture(48, 32), 5, 3, 45, 31, 40, 28, 0.5f, 2},
    };
    for (const auto& v : views) {
        PreviewFrameRequest r;
        r.source = v.source;
        r.preserveHighlights = false;
        r.values = values;
        r.srcLeft = v.left;
        r.srcTop = v.top;
        r.srcRight = v.right;
        r.srcBottom = v.bottom;
        r.width = v.width;
        r.height = v.height;
        r.fullScale = v.fullScale;
        r.fullPerSource = v.fullPerSource;
        DevelopedPixels tile;
        ASSERT_TRUE(developPreviewFrame(r, tile)) << v.name;
        const float sx = (v.right - v.left) / v.width, sy = (v.bottom - v.top) / v.height;
        int compared = 0, differing = 0;
        for (int y = 0; y < v.height; ++y) {
            for (int x = 0; x < v.width; ++x) {
                // The picture point under the preview pixel's centre, and the
                // export pixel that holds it; compared where both centres
                // fall into one grain cell.
                const float gx = (v.left + (x + 0.5f) * sx) * v.fullPerSource;
                const float gy = (v.top + (y + 0.5f) * sy) * v.fullPerSource;
                const int X = static_cast<int>(gx), Y = static_cast<int>(gy);
                // In the half-size view, x = 0 gives gx = 11 and an export centre of 11.5, both in
                // cell 7, so it is compared; x = 1 gives 13 and 13.5, cells 8 and 9, so it is
                // skipped.
                if (std::floor(gx / 1.5f) != std::floor((X + 0.5f) / 1.5f) ||
                    std::floor(gy / 1.5f) != std::floor((Y + 0.5f) / 1.5f))
                    continue;
                ++compared;
                if (std::fabs(red(tile, x, y) - red(exported, X, Y)) > 1e-3f) ++differing;
            }
        }
        // Keeps the test from passing on too few samples: a 40 by 40 view needs more than 400
        // compared pixels.
        EXPECT_GT(compared, v.width * v.height / 4) << v.name;
        EXPECT_EQ(differing, 0) << v.name << ": " << differing << " of " << compared;
    }
}

}  // namespace
}  // namespace cameraraw

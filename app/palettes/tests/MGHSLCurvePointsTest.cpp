#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/palettes/MGHSLCurvePoints.hpp"

namespace quillmarsh {
namespace {

TEST(MGHSLCurvePoints, DecodeTakesOnlyWhatTheListHolds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> list;
        std::vector<MGHSLCurvePoint> first;
        std::size_t secondCount;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{2, 0.25f, 0.5f, 0.75f, 1.5f}, {{0.25, 0.5}, {0.75, 1}}, 0},
        {{3, 0.1f, 0.2f}, {{0.1f, 0.2f}}, 0},
        {{2.5f, 0, 0, 0, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}, 0},
        {{-0.5f, 1, 0.3f, 0.4f}, {}, 1},
        {{1, nan, -3, 1, 0.5f, 0.5f}, {{0, 0}}, 1},
        // A count that is not finite, or beyond any integer, ends the list.
        {{nan, 0.1f, 0.2f}, {}, 0},
        {{1, 0.1f, 0.2f, inf, 0.3f, 0.4f}, {{0.1f, 0.2f}}, 0},
        {{1, 0.1f, 0.2f, -inf, 0.3f, 0.4f}, {{0.1f, 0.2f}}, 0},
        {{1, 0.1f, 0.2f, 3e38f, 0.3f, 0.4f}, {{0.1f, 0.2f}}, 0},
    };
    for (const auto& c : cases) {
        const MGHSLCurves curves = decodeHSLCurveValues(c.list);
        ASSERT_EQ(curves[0].size(), c.first.size()) << c.list.size();
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_NEAR(curves[0][i].x, c.first[i].x, 1e-7);
            EXPECT_NEAR(curves[0][i].y, c.first[i].y, 1e-7);
        }
        EXPECT_EQ(curves[1].size(), c.secondCount);
        for (std::size_t k = 2; k < 6; ++k) EXPECT_TRUE(curves[k].empty());
    }
}

TEST(MGHSLCurvePoints, EncodeThenDecodeKeepsThePointsAtFloatPrecision) {
    EXPECT_EQ(encodeHSLCurveValues({}), std::vector<float>(6, 0.0f));
    MGHSLCurves curves;
    curves[0] = {{0.1, 0.9}, {0.7, 0.3}};
    curves[3] = {{1.0 / 3, 0.5}};
    curves[5] = {{0, 1}, {1, 0}, {0.5, 0.5}};
    const std::vector<float> list = encodeHSLCurveValues(curves);
    EXPECT_EQ(list.size(), 6u + 2 * 6u);
    EXPECT_EQ(list[0], 2.0f);
    const MGHSLCurves back = decodeHSLCurveValues(list);
    for (std::size_t k = 0; k < 6; ++k) {
        ASSERT_EQ(back[k].size(), curves[k].size());
        for (std::size_t i = 0; i < curves[k].size(); ++i) {
            EXPECT_EQ(back[k][i].x, static_cast<float>(curves[k][i].x));
            EXPECT_EQ(back[k][i].y, static_cast<float>(curves[k][i].y));
        }
    }
}

}  // namespace
}  // namespace quillmarsh

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <vector>

#include "camera-raw/DevelopKernelTables.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {
namespace {

// Every finite half float, and each as the kernel's transfer functions and
// contrast curve scale it before the power.
std::vector<float> inputs() {
    std::vector<float> values;
    for (unsigned bits = 0; bits < 65536; ++bits) {
        const float v = MGHalfToFloat(static_cast<std::uint16_t>(bits));
        if (!std::isfinite(v)) continue;
        values.push_back(v);
        values.push_back(v / 0.18f);
        values.push_back((v + 0.055f) / 1.055f);
    }
    return values;
}

TEST(DevelopKernelTablesTest, TablePowersMatchTheExactPowerOverEveryHalfFloat) {
    const std::vector<float> in = inputs();
    std::vector<float> out(in.size());
    // The transfer functions, the sharpening gamma and the ends and middle of
    // the contrast exponent's range.
    for (const float y : {1.0f / 2.4f, 2.4f, 1.0f / 2.2f, 0.5f, std::exp2(0.2f), 2.0f}) {
        const auto table = powTable(y);
        ASSERT_EQ(powTable(y), table) << "kept and shared";
        for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            powTableValues(*table, in, out);
            std::size_t misses = 0, first = 0;
            double worst = 0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double exact = in[i] > 0 ? std::pow(double(in[i]), double(y)) : 0.0;
                const double error =
                    exact == 0 ? std::fabs(out[i]) : std::fabs(out[i] - exact) / exact;
                worst = std::max(worst, error);
                // Far inside one half-float step (2^-11 relative).
                if (error <= 2e-6) continue;
                if (misses++ == 0) first = i;
            }
            EXPECT_EQ(misses, 0u) << "y " << y << " on " << hwy::TargetName(target) << ", first at "
                                  << in[first] << ": " << out[first] << ", worst " << worst;
            // White stays white.
            const float one = 1.0f;
            float white = 0;
            powTableValues(*table, {&one, 1}, {&white, 1});
            EXPECT_EQ(white, 1.0f) << y;
            EXPECT_NEAR((*table)(in[in.size() / 2]), out[in.size() / 2],
                        2e-6 * std::fabs(out[in.size() / 2]));
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

}  // namespace
}  // namespace cameraraw

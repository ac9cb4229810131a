#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <utility>

#include "camera-raw/HalfFloat.hpp"
#include "raw-editor/RawEditPreviewFrames.hpp"
#include "raw-editor/RawPreviewRenderer.hpp"
#include "raw-editor/tests/ProfileFixtures.hpp"

namespace cameraraw {
namespace {

HalfImageRef flatPicture(int w, int h, float value = 0.18f) {
    auto image = std::make_shared<HalfImage>(w, h);
    for (std::size_t i = 0; i < image->rgba.size(); ++i)
        image->rgba[i] = floatToHalf(i % 4 == 3 ? 1.0f : value);
    return image;
}

MGAdjustValues grainValues(float grain) {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    v.adjust[sliderGrain] = grain;
    return v;
}

float red(const DevelopedPixels& p, int x, int y) {
    return MGHalfToFloat(p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4]);
}

// A flat picture shows nothing but its grain, so a preview pixel and the
// export pixel under it agree exactly when they read the same grain cell.
TEST(RawPreviewRendererTest, GrainStaysOnThePictureWhenPannedOrZoomed) {
    const HalfImageRef full = flatPicture(96, 64);
    const MGAdjustValues values = grainValues(100);
    DevelopedPixels exported;
    ASSERT_TRUE(MGRenderDevelopedPixels(full, values, false, exported));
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
                if (std::floor(gx / 1.5f) != std::floor((X + 0.5f) / 1.5f) ||
                    std::floor(gy / 1.5f) != std::floor((Y + 0.5f) / 1.5f))
                    continue;
                ++compared;
                if (std::fabs(red(tile, x, y) - red(exported, X, Y)) > 1e-3f) ++differing;
            }
        }
        EXPECT_GT(compared, v.width * v.height / 4) << v.name;
        EXPECT_EQ(differing, 0) << v.name << ": " << differing << " of " << compared;
    }
}

// ICC bytes of an RGB matrix profile with wide primaries.
std::shared_ptr<const std::vector<std::uint8_t>> wideProfile() {
    return std::make_shared<const std::vector<std::uint8_t>>(testing::matrixProfileICC(
        {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8));
}

bool samePixels(const DevelopedPixels& a, const DevelopedPixels& b) {
    return a.rgba.size() == b.rgba.size() &&
           std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin());
}

// Frames that keep one profile prepare it once, with the pixels of a develop
// that prepares it afresh; bytes of another profile are prepared anew.
TEST(RawPreviewRendererTest, AnAssignedProfileIsPreparedOncePerProfile) {
    PreviewFrameRequest r;
    r.source = flatPicture(32, 32, 0.3f);
    r.values.adjust = kMGAdjustDefaults;
    r.srcRight = r.srcBottom = 32;
    r.width = r.height = 16;
    const auto wide = wideProfile();
    r.profileICC = wide;
    PreviewSourceCache cache;
    DevelopedPixels first, again, fresh;
    ASSERT_TRUE(developPreviewFrame(r, first, &cache));
    r.values.adjust[sliderExposure] = 0.5f;
    ASSERT_TRUE(developPreviewFrame(r, again, &cache));
    ASSERT_TRUE(developPreviewFrame(r, fresh));
    EXPECT_TRUE(samePixels(again, fresh));
    r.profileICC = std::make_shared<const std::vector<std::uint8_t>>(*wide);  // same bytes
    ASSERT_TRUE(developPreviewFrame(r, again, &cache));
    EXPECT_TRUE(samePixels(again, fresh));
    EXPECT_EQ(cache.profilesPrepared(), 1u);

    r.profileICC = std::make_shared<const std::vector<std::uint8_t>>(MGSRGBProfileBytes());
    ASSERT_TRUE(developPreviewFrame(r, again, &cache));
    EXPECT_EQ(cache.profilesPrepared(), 2u);
    EXPECT_FALSE(samePixels(again, fresh));
}

TEST(RawPreviewRendererTest, TheScopesRunOnTheirNamedQueueAtTheDefaultPriority) {
    RawEditPreviewFrames frames([](auto) {}, [](auto) {});
    frames.startScopes({});
    ASSERT_NE(frames.scopes(), nullptr);
    EXPECT_EQ(frames.scopes()->queue().label(), "mossgardener.rawedit.scope");
    EXPECT_EQ(frames.scopes()->queue().qos(), platform::QoS::defaultQoS);
}

// Work and main-queue posts held until the test runs them.
struct Queues {
    std::deque<std::function<void()>> work, main;
    int workPosted = 0;

    RawPreviewRenderer make() {
        return RawPreviewRenderer(
            [this](std::function<void()> f) {
                ++workPosted;
                work.push_back(std::move(f));
            },
            [this](std::function<void()> f) { main.push_back(std::move(f)); });
    }
    void runMain() {
        while (!main.empty()) {
            auto f = std::move(main.front());
            main.pop_front();
            f();
        }
    }
    void drain() {
        while (!work.empty() || !main.empty()) {
            while (!work.empty()) {
                auto f = std::move(work.front());
                work.pop_front();
                f();
            }
            runMain();
        }
    }
};

// Requests before a frame starts give that one frame, requests while it runs
// one more after it; nothing else is ever developed.
TEST(RawPreviewRendererTest, RequestsCoalesceIntoOneFrameAndOneMoreAfterARunningOne) {
    Queues q;
    RawPreviewRenderer renderer = q.make();
    const HalfImageRef full = flatPicture(64, 48);
    renderer.setSnapshot([&]() -> std::optional<PreviewFrameRequest> {
        PreviewFrameRequest r;
        r.source = full;
        r.values = grainValues(0);
        r.srcRight = 64;
        r.srcBottom = 48;
        r.width = 32;
        r.height = 24;
        return r;
    });
    for (int i = 0; i < 10; ++i) renderer.setNeedsRender();
    q.drain();
    ASSERT_TRUE(renderer.frame());
    EXPECT_EQ(renderer.framesStarted(), 1u);

    renderer.setNeedsRender();
    q.runMain();  // the frame starts; its develop waits on the work queue
    ASSERT_FALSE(q.work.empty());
    for (int i = 0; i < 5; ++i) renderer.setNeedsRender();
    q.drain();
    EXPECT_EQ(renderer.framesStarted(), 3u);
    EXPECT_TRUE(renderer.idle());
    EXPECT_EQ(q.workPosted, 3) << "only the frames are developed";
}

}  // namespace
}  // namespace cameraraw

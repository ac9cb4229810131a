/*
 * Follows a photo on its way to an orientation guess: which picture the cache offers for analysis,
 * how its pixels become the model's input, and how four logits become degrees and a confidence. A
 * fake model with a settable answer takes the place of a real one, so classification is tested
 * without loading a network. The cache tests use real image files, because picking a level depends
 * on what is on disk and can delete a level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "app/cache/tests/CacheFixture.hpp"
#include "app/filecommands/OrientationDetectionService.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using Classification = OrientationClassification;

// Builds an RGBA picture without row padding by asking colourAt for each pixel, so despite its
// name it can also draw patterns. The bytes are then moved into a shared, read-only buffer.
BitmapImage solid(int width, int height, auto&& colourAt) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> c = colourAt(x, y);
            std::copy(c.begin(), c.end(),
                      pixels.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
        }
    return {width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

TEST(OrientationDetection, SoftmaxPicksTheLowerClassOnATie) {
    struct Case {
        std::vector<float> logits;
        std::optional<Classification> expected;
    };
    // Only the degrees and the presence of a result are compared with this table; the loop works
    // out each confidence from the logits. Three logits are too few and give no result.
    const Case cases[] = {
        {{0, 0, 0, 0}, Classification{0, 0.25}},          {{1, 5, 5, 2}, Classification{90, 0}},
        {{0, 0, 9, 0, 100, 100}, Classification{180, 0}},  // only the first four count
        {{-3, -3, -3, 4}, Classification{270, 0}},        {{1, 2, 3}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = OrientationDetectionService::classifyLogits(c.logits);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->degrees, c.expected->degrees);
        double sum = 0;
        // Softmax of the chosen class, with its own logit subtracted first so that large logits do
        // not overflow. For {1, 5, 5, 2} the sum is about 0.018 + 1 + 1 + 0.050 = 2.068, a
        // confidence of about 0.48.
        for (int i = 0; i < 4; ++i) sum += std::exp(c.logits[i] - c.logits[got->degrees / 90]);
        EXPECT_NEAR(got->confidence, 1 / sum, 1e-9);
    }
    EXPECT_NEAR(OrientationDetectionService::classifyLogits({0, 0, 0, 0})->confidence, 0.25, 1e-12);
    // A tie goes to the lower turn: four equal logits are 0°, a quarter sure.
    EXPECT_EQ(OrientationDetectionService::classifyLogits({2, 2, 2, 2, 9}),
              (OrientationClassification{0, 0.25}));
    EXPECT_EQ(OrientationDetectionService::classifyLogits({1, 5, 5, 2})->degrees, 90);
}

TEST(OrientationDetection, TheInputIsTheSqueezedCentreOverWhiteNormalised) {
    constexpr std::size_t plane = OrientationDetectionService::planeSize;
    // Fully transparent black shows whether the picture is laid over white: ignoring alpha would
    // give 0 in each channel instead of 255.
    const auto clear = OrientationDetectionService::modelInput(solid(50, 80, [](int, int) {
        return std::array<std::uint8_t, 4>{0, 0, 0, 0};
    }));
    ASSERT_TRUE(clear);
    ASSERT_EQ(clear->size(), 3 * plane);
    // The input is planar, with all reds first, then all greens, then all blues. The first and
    // last value of each plane are checked; white comes to about 2.249, 2.429 and 2.640.
    for (std::size_t i : {std::size_t{0}, plane - 1}) {
        EXPECT_FLOAT_EQ((*clear)[i], 255 * 0.017124753f - 2.1179039f);
        EXPECT_FLOAT_EQ((*clear)[plane + i], 255 * 0.017507002f - 2.0357141f);
        EXPECT_FLOAT_EQ((*clear)[2 * plane + i], 255 * 0.017429193f - 1.8044444f);
    }
    // A panorama, red on the left half and blue on the right, loses its
    // proportions: every row of the square is split at its middle.
    const auto panorama = OrientationDetectionService::modelInput(solid(4000, 1000, [](int x, int) {
        return x < 2000 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                        : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    }));
    ASSERT_TRUE(panorama);
    // Fitted with its proportions kept, a 4:1 picture would fill only 96 of the 384 rows and miss
    // the first and last. Columns 150 and 234 lie 42 either side of the middle, clear of any
    // blending at the edge.
    for (std::size_t row : {std::size_t{0}, std::size_t{383}}) {
        EXPECT_FLOAT_EQ((*panorama)[row * 384 + 150], 255 * 0.017124753f - 2.1179039f);
        // Blue has no red in it, so only the offset remains in the red plane.
        EXPECT_FLOAT_EQ((*panorama)[row * 384 + 234], -2.1179039f);
        EXPECT_FLOAT_EQ((*panorama)[2 * plane + row * 384 + 234], 255 * 0.017429193f - 1.8044444f);
    }
    EXPECT_FALSE(OrientationDetectionService::modelInput(BitmapImage{}));
}

struct FixedModel : OrientationModel {
    std::expected<std::vector<float>, std::string> answer;
    std::expected<std::vector<float>, std::string> predict(const BitmapImage& picture) override {
        // Classification has to stop an empty picture before it gets here. This check is what
        // proves it, since the test passes one while the answer is an error anyway.
        EXPECT_FALSE(picture.isEmpty());
        return answer;
    }
};

// A load that yields no model is remembered just like one that succeeds, so the loader runs once
// per service.
TEST(OrientationDetection, AModelIsLoadedOnceAndAMissingOneIsNeverSoughtAgain) {
    int loads = 0;
    OrientationDetectionService missing([&] {
        ++loads;
        return OrientationDetectionService::LoadResult{};
    });
    EXPECT_EQ(missing.loadedModel(), nullptr);
    EXPECT_EQ(missing.loadedModel(), nullptr);
    EXPECT_EQ(loads, 1);

    auto model = std::make_shared<FixedModel>();
    model->answer = std::vector<float>{0, 6, 0, 0};
    OrientationDetectionService present([&] {
        ++loads;
        return OrientationDetectionService::LoadResult{model, {}};
    });
    EXPECT_EQ(present.loadedModel(), model);
    EXPECT_EQ(present.loadedModel(), model);
    // Both loaders share the counter: one call from the first service and one from this.
    EXPECT_EQ(loads, 2);
    const BitmapImage grey = solid(10, 10, [](int, int) {
        return std::array<std::uint8_t, 4>{9, 9, 9, 255};
    });
    EXPECT_EQ(OrientationDetectionService::classify(grey, *model)->degrees, 90);
    // The model's error text is dropped; the caller merely gets no classification.
    model->answer = std::unexpected(std::string("broken"));
    EXPECT_FALSE(OrientationDetectionService::classify(grey, *model));
    EXPECT_FALSE(OrientationDetectionService::classify(BitmapImage{}, *model));
    // No opinion: 0°, a quarter sure.
    model->answer = std::vector<float>{0, 0, 0, 0};
    EXPECT_EQ(OrientationDetectionService::classify(grey, *model),
              (OrientationClassification{0, 0.25}));
}

// A small photo that the cache shows from the original itself has no level
// files: the original is what gets analysed.
TEST(OrientationDetection, ASmallPhotoShownAsItIsIsAnalysedFromTheOriginal) {
    // Drops any value left under this key, so that an earlier setting cannot decide whether the
    // small photo gets level files.
    platform::UserDefaults::standard().removeObject("BTCacheMinBytes");
    const auto folder = platform::testing::makeScratchFolder("orientation-original");
    platform::ImageThumbnail picture{6, 3, std::vector<std::uint8_t>(6 * 3 * 4, 200)};
    ASSERT_TRUE(platform::ImageDestination::writePNG(picture, folder / "small.png"));
    const auto service = OrientationDetectionService::makeSharedInstance();
    const auto image =
        service->cachedAnalysisImage(platform::URL::fileURL((folder / "small.png").string()));
    ASSERT_TRUE(image);
    // The original's own size shows that nothing was scaled on the way.
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 3);
    EXPECT_FALSE(
        service->cachedAnalysisImage(platform::URL::fileURL((folder / "missing.png").string())));
}

class OrientationPictureTest : public cachetest::CacheFixture {};

// Medium first, then small; never the tiny level; a level turned a quarter
// against the photo is thrown away and the next one is taken.
TEST_F(OrientationPictureTest, TheFirstUprightLevelOfMediumSmallAndLargeIsAnalysed) {
    using cachetest::R;
    const auto url = photo("wide.jpg", 1200, 800);
    auto cache = makeCache();
    const auto images = OrientationDetectionService::cacheImages(*cache);
    // With the tiny level alone there is no picture to analyse, although the photo itself exists.
    generateAll(*cache, url, {R::tiny});
    EXPECT_FALSE(images(url));

    generateAll(*cache, url, {R::small});
    auto picture = images(url);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 512);

    // Small is still there from the step before, so a width of 1024 shows that medium is
    // preferred.
    generateAll(*cache, url, {R::medium});
    EXPECT_EQ(images(url)->width, 1024);

    // The path of a level depends on the photo's transform, so the same transform is needed to hit
    // the file the cache will look up.
    const auto medium = cache->levelURL(url, R::medium, cache->xmpTransform(url)).path();
    // 1200 by 800 at a width of 1024 is 1024 by 683; swapping the sides makes a level that lies a
    // quarter turn off the photo.
    const platform::ImageThumbnail turned{683, 1024, std::vector<std::uint8_t>(683 * 1024 * 4, 90)};
    ASSERT_TRUE(MultiResolutionCache::writeLevelFile(turned, medium, R::medium));
    picture = images(url);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 512);
    // Looking up the picture has a side effect: the level that does not fit is deleted from disk.
    EXPECT_FALSE(std::filesystem::exists(medium));
}

}  // namespace
}  // namespace quillmarsh

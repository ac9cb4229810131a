#include "app/filecommands/FaceOrientationModel.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/ModelTestSupport.hpp"

namespace quillmarsh {
namespace {

platform::ImageThumbnail numbered(int width, int height) {
    platform::ImageThumbnail picture{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (int i = 0; i < width * height; ++i) picture.rgba[i * 4] = static_cast<std::uint8_t>(i);
    return picture;
}

BitmapImage bitmap(platform::ImageThumbnail picture) {
    return {picture.width, picture.height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(picture.rgba))};
}

TEST(FaceOrientationModel, TurnsClockwiseByQuarterTurns) {
    // 0 1 2
    // 3 4 5
    const auto picture = numbered(3, 2);
    const auto red = [](const platform::ImageThumbnail& p) {
        std::vector<int> out;
        for (int i = 0; i < p.width * p.height; ++i) out.push_back(p.rgba[i * 4]);
        return out;
    };
    const auto once = FaceOrientationModel::turned(picture, 1);
    EXPECT_EQ(std::pair(once.width, once.height), std::pair(2, 3));
    EXPECT_EQ(red(once), (std::vector<int>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 2)), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 3)), (std::vector<int>{2, 5, 1, 4, 0, 3}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 4)), red(picture));
}

TEST(FaceOrientationModel, TheSurestTurnWinsAndNoFaceIsNoOpinion) {
    struct Case {
        std::array<double, 4> scores;
        int degrees;
        double minimumConfidence;
        double maximumConfidence;
    } cases[] = {
        {{0, 0.92, 0, 0}, 90, 0.99, 0.999},
        {{0.95, 0, 0.6, 0}, 0, 0.6, 0.62},
        {{0, 0, 0, 0}, 0, 0.25, 0.25},
    };
    for (const auto& c : cases) {
        const auto found = OrientationDetectionService::classifyLogits(
            FaceOrientationModel::logits(c.scores));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->degrees, c.degrees);
        EXPECT_GE(found->confidence, c.minimumConfidence);
        EXPECT_LE(found->confidence, c.maximumConfidence);
    }
    int calls = 0;
    FaceOrientationModel failing([&](const platform::ImageThumbnail&) -> std::optional<double> {
        return ++calls == 3 ? std::nullopt : std::optional(0.5);
    });
    EXPECT_FALSE(failing.predict(bitmap(numbered(4, 4))));
}

// The portrait's face found at the turn that stands it upright again; a cup
// has no face and so no opinion.
TEST(FaceOrientationModel, FindsTheUprightTurnOfARealPortrait) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = platform::testing::installedModelRunner();
    FaceOrientationModel model(*runner);
    const auto portrait = platform::testing::testPhoto("astronaut.jpg", 512);
    for (int lying = 0; lying < 4; ++lying) {
        const auto found = OrientationDetectionService::classify(
            bitmap(FaceOrientationModel::turned(portrait, lying)), model);
        ASSERT_TRUE(found) << lying;
        EXPECT_EQ(found->degrees, (4 - lying) % 4 * 90) << lying;
        EXPECT_GE(found->confidence, 0.9) << lying;
    }
    const auto cup = OrientationDetectionService::classify(
        bitmap(platform::testing::testPhoto("coffee.jpg", 512)), model);
    ASSERT_TRUE(cup);
    EXPECT_EQ(*cup, (OrientationClassification{0, 0.25}));
}

}  // namespace
}  // namespace quillmarsh

/*
 * Checks how the orientation model turns a picture and how it forms an opinion from face scores.
 * Small synthetic pictures carry their pixel index in the red channel, so a turn shows up as a
 * reordered list of numbers. The scores come straight from a table and go through logits and then
 * classifyLogits, with no detector involved. The last test runs the installed model on real photos
 * through the whole classify path.
 */
#include "app/filecommands/FaceOrientationModel.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/ModelTestSupport.hpp"

namespace quillmarsh {
namespace {

// Each pixel's red byte is its index in row order and the other three bytes stay 0. The index is
// cut to a byte, so pictures of more than 256 pixels would repeat values.
platform::ImageThumbnail numbered(int width, int height) {
    platform::ImageThumbnail picture{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (int i = 0; i < width * height; ++i) picture.rgba[i * 4] = static_cast<std::uint8_t>(i);
    return picture;
}

// Takes the picture by value so that its bytes can be moved into the shared buffer instead of
// being copied again.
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
    // A clockwise quarter turn makes the left column, read from the bottom up, the new top row: 3
    // 0, then 4 1, then 5 2. Width and height swap.
    const auto once = FaceOrientationModel::turned(picture, 1);
    EXPECT_EQ(std::pair(once.width, once.height), std::pair(2, 3));
    EXPECT_EQ(red(once), (std::vector<int>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 2)), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 3)), (std::vector<int>{2, 5, 1, 4, 0, 3}));
    EXPECT_EQ(red(FaceOrientationModel::turned(picture, 4)), red(picture));
}

// The scores are the detector's for the turns of real photos (each list the
// faces it finds with the picture turned clockwise by 0, 1, 2, 3 quarter
// turns; the upright turn is the one that makes the photo stand). Sure means
// at the standard threshold of 0.9 or above.
TEST(FaceOrientationModel, OnlyClearFacesMakeItSureAndNoFaceIsNoOpinion) {
    using Turns = std::array<std::vector<double>, 4>;
    struct Case {
        const char* name;
        // Index k holds the face scores seen after k clockwise quarter turns, so a best index of 1
        // means 90 degrees.
        Turns scores;
        std::optional<int> degrees;  // none: no opinion
        bool sure;
    } cases[] = {
        {"a portrait, upright", {{{0.968}, {}, {}, {}}}, 0, true},
        {"a portrait lying on its left side", {{{}, {0.968}, {}, {}}}, 90, true},
        {"another portrait upside down", {{{}, {}, {0.897}, {}}}, 180, true},
        {"a small face lying on its right side", {{{}, {}, {}, {0.738}}}, 270, false},
        {"a cup", {{{}, {}, {}, {}}}, std::nullopt, false},
        {"one false face at the detector's acceptance", {{{}, {0.5}, {}, {}}}, std::nullopt, false},
        {"one weak false face", {{{}, {0.62}, {}, {}}}, 90, false},
        {"two weak faces of one turn", {{{}, {0.7, 0.7}, {}, {}}}, 90, true},
        {"a group lying on its left side",
         {{{}, {0.891, 0.833, 0.755, 0.710, 0.667}, {}, {}}},
         90,
         true},
        // True faces at one turn, a surer false one sideways.
        {"a group with a sideways face", {{{0.811, 0.669, 0.637}, {}, {0.519}, {0.872}}}, 0, false},
        {"that group lying on its left side",
         {{{0.872}, {0.811, 0.669, 0.637}, {}, {0.519}}},
         90,
         false},
        {"a pair with faces at three turns", {{{0.843}, {}, {0.562}, {0.821}}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = OrientationDetectionService::classifyLogits(
            FaceOrientationModel::logits(c.scores));
        // Having no opinion is still a result: it comes back as 0 degrees with a confidence below
        // 0.9, not as an empty optional.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->degrees, c.degrees.value_or(0));
        EXPECT_EQ(found->confidence >= 0.9, c.sure) << found->confidence;
    }
    // The callback fails on its third call. One turn without an answer must void the whole
    // prediction, even though the turns before it gave scores.
    int calls = 0;
    FaceOrientationModel failing(
        [&](const platform::ImageThumbnail&) -> std::optional<std::vector<double>> {
            if (++calls == 3) return std::nullopt;
            return std::vector<double>{0.9};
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
        // A portrait already turned once needs three more turns to stand: (4 - 1) % 4 * 90 = 270.
        // The modulo keeps the upright one at 0 instead of 360.
        EXPECT_EQ(found->degrees, (4 - lying) % 4 * 90) << lying;
        EXPECT_GE(found->confidence, 0.9) << lying;
    }
    const auto cup = OrientationDetectionService::classify(
        bitmap(platform::testing::testPhoto("coffee.jpg", 512)), model);
    ASSERT_TRUE(cup);
    // No opinion is 0 degrees at 0.25, an even share for each of the four turns.
    EXPECT_EQ(*cup, (OrientationClassification{0, 0.25}));
}

}  // namespace
}  // namespace quillmarsh

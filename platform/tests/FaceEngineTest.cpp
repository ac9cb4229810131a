/*
 * Runs face detection on test photos and checks the boxes, landmarks and embeddings that come
 * back, then compares embeddings between people. The tests tell two results apart: an empty
 * optional means that the engine could not answer, while an empty list means that it looked and
 * found no face. Checks that use real models come after the requirement for installed model
 * packages.
 */
#include "platform/FaceEngine.hpp"

#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"

namespace platform {
namespace {

using testing::testPhoto;

// One minus the dot product equals the cosine distance only for vectors of length 1, and b must be
// at least as long as a. Equal unit vectors give 0, perpendicular ones 1.
float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    return 1 - dot;
}

// Pixel x moves to width - 1 - x in the same row, four bytes at a time so that the channels keep
// their order. In a row of 4, pixel 0 lands at 3.
ImageThumbnail mirrored(const ImageThumbnail& picture) {
    auto out = picture;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            std::copy_n(&picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4], 4,
                        &out.rgba[(static_cast<std::size_t>(y) * picture.width + picture.width - 1 - x) * 4]);
    return out;
}

TEST(FaceEngineTest, FindsTheFacesOfRealPhotosAndNoneElsewhere) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    FaceEngine engine(*runner);

    const auto astronaut = engine.detect(testPhoto("astronaut.jpg"));
    ASSERT_TRUE(astronaut);
    ASSERT_EQ(astronaut->size(), 1u);
    const auto& face = astronaut->front();
    // The face of the 512-pixel portrait lies about x 163–280, y 75–186.
    EXPECT_NEAR(face.x, 0.32, 0.04);
    EXPECT_NEAR(face.y, 0.15, 0.04);
    EXPECT_NEAR(face.width, 0.23, 0.04);
    EXPECT_GT(face.score, 0.8);
    EXPECT_NEAR(face.sizePixels, 117, 10);
    ASSERT_EQ(face.landmarks.size(), 68u);
    for (const auto& point : face.landmarks) {
        EXPECT_GT(point.x, face.x - 0.02);
        EXPECT_LT(point.x, face.x + face.width + 0.02);
    }
    ASSERT_TRUE(face.embedding);
    ASSERT_EQ(face.embedding->size(), 128u);

    const auto camera = engine.detect(testPhoto("camera.jpg"));
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->size(), 1u);
    EXPECT_NEAR(camera->front().x, 0.37, 0.05);
    // Under the smallest described size: a box, no vector.
    EXPECT_LT(camera->front().sizePixels, FaceEngine::smallestDescribedFace);
    EXPECT_FALSE(camera->front().embedding);

    for (const char* name : {"chelsea.jpg", "coffee.jpg"}) {
        const auto none = engine.detect(testPhoto(name));
        ASSERT_TRUE(none) << name;
        EXPECT_TRUE(none->empty()) << name;
    }
    const ImageThumbnail blank{300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 255)};
    const auto nothing = engine.detect(blank);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    // boxes() finds the same single face but returns it without landmarks or an embedding.
    const auto boxes = engine.boxes(testPhoto("astronaut.jpg"));
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_TRUE(boxes->front().landmarks.empty());
    EXPECT_FALSE(boxes->front().embedding);
}

TEST(FaceEngineTest, TheSamePersonIsNearerThanAnother) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    FaceEngine engine(*runner);
    const auto portrait = testPhoto("astronaut.jpg");
    const auto same = engine.detect(mirrored(portrait));
    const auto first = engine.detect(portrait);
    // The man with the camera, enlarged so that his face is described.
    auto man = testPhoto("camera.jpg");
    man = *ImageSource::scaled(man, 1600, 1600);
    const auto other = engine.detect(man);
    ASSERT_TRUE(first && same && other);
    ASSERT_TRUE(first->size() == 1 && same->size() == 1 && other->size() == 1);
    ASSERT_TRUE(first->front().embedding && same->front().embedding && other->front().embedding);
    const float near = cosineDistance(*first->front().embedding, *same->front().embedding);
    const float far = cosineDistance(*first->front().embedding, *other->front().embedding);
    EXPECT_LT(near, 0.05f);
    EXPECT_GT(far, 0.1f);
    // Besides the fixed limits, the gap itself must be wide: if the other person is at 0.12, the
    // mirrored portrait must be under 0.03.
    EXPECT_LT(near * 4, far);
}

TEST(FaceEngineTest, WithoutTheHelperOrOnBadPicturesItAnswersNothing) {
    // The runner script is a path at which this test creates no file, so even a good photo gets no
    // answer.
    auto options = testing::modelRunnerOptions(testing::makeScratchFolder("no-models"));
    options.script = testing::makeScratchFolder("no-runner") / "runner.js";
    ModelRunner missing(options);
    FaceEngine engine(missing);
    EXPECT_FALSE(engine.detect(testPhoto("astronaut.jpg")));
    EXPECT_FALSE(engine.detect(ImageThumbnail{}));
    // Ten by ten pixels need 400 bytes, and only 7 are given.
    EXPECT_FALSE(engine.detect(ImageThumbnail{10, 10, std::vector<std::uint8_t>(7)}));
    EXPECT_FALSE(FaceEngine::modelsInstalled(options.models));

    // The checks above need no installed models, so they come before this requirement.
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    FaceEngine real(*runner);
    // A single pixel is examined (or refused by the model) without a crash.
    const auto tiny = real.detect(ImageThumbnail{1, 1, {10, 20, 30, 255}});
    // Both a refusal and an empty list are accepted; a face found in one pixel is not.
    EXPECT_TRUE(!tiny || tiny->empty());
}

}  // namespace
}  // namespace platform

#include <gtest/gtest.h>

#include <cmath>

#include "app/viewers/CameraSummary.hpp"
#include "app/viewers/FaceOrientation.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"

namespace quillmarsh {
namespace {

void expectNear(ViewRect actual, ViewRect expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-12) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-12) << what;
}

TEST(FaceOrientation, TheTransformCarriesTheDetectedBoxToTheCurrentOneInAll64Cases) {
    const ViewRect box{0.1, 0.2, 0.3, 0.15};  // no symmetry to hide a mistake
    for (int current = 1; current <= 8; ++current) {
        for (int detected = 1; detected <= 8; ++detected) {
            const auto c = XMPOrientation::fromEXIF(current);
            const auto d = XMPOrientation::fromEXIF(detected);
            const auto seen = orientedFaceBox(box, d);
            expectNear(orientedFaceBox(seen, faceBoxTransform(c, d)), orientedFaceBox(box, c),
                       std::to_string(current) + " from " + std::to_string(detected));
        }
    }
    // Detected upright, now turned a quarter: top left moves to top right.
    expectNear(orientedFaceBox({0, 0, 0.1, 0.1}, faceBoxTransform({false, 1}, {})),
               {0.9, 0, 0.1, 0.1}, "quarter turn");
    EXPECT_EQ(faceBoxTransform({true, 1}, {false, 0}), XMPOrientation(true, 1));
    EXPECT_EQ(faceBoxTransform({false, 0}, {true, 1}), XMPOrientation(true, 1));
    EXPECT_EQ(faceBoxTransform({true, 3}, {true, 1}), XMPOrientation(false, 2));
}

TEST(FaceOrientation, BoxesCarryNamesAndStayPutWhenTheDetectionOrientationIsUnknown) {
    const auto face = testing::faceRow(3, 0.1, 0.2, 0.3, 0.15, 5);
    const auto stranger = testing::faceRow(4, 0.1, 0.2, 0.3, 0.15, 6);
    const std::map<std::int64_t, std::string> names{{5, "Ada"}, {6, ""}};
    auto boxes = faceBoxes({face, stranger}, names, 0, {false, 1});
    ASSERT_EQ(boxes.size(), 2u);
    expectNear(boxes[0].rect, {0.1, 0.2, 0.3, 0.15}, "unknown");
    EXPECT_EQ(boxes[0].name, "Ada");
    EXPECT_FALSE(boxes[1].name);
    boxes = faceBoxes({face}, names, 8, {false, 0});  // found turned back a quarter
    expectNear(boxes[0].rect, orientedFaceBox({0.1, 0.2, 0.3, 0.15}, {false, 1}), "from 8");
}

TEST(CameraSummary, NamesWhatIsKnownInOrder) {
    ImageEXIFMetadata full;
    full.cameraMake = "Canon";
    full.cameraModel = "EOS R5";
    full.lens = "RF 50mm";
    full.focalLength = 50;
    full.aperture = 2.8;
    full.shutterSpeed = "1/250";
    full.iso = 400;
    EXPECT_EQ(cameraSummaryLine(full), "Canon EOS R5 · RF 50mm · 50 mm · f/2.8 · 1/250 · ISO 400");
    full.cameraModel = "Canon EOS R5";
    full.focalLength = 4.2;
    full.aperture = 8;
    full.iso = 0;
    full.lens.reset();
    full.shutterSpeed.reset();
    EXPECT_EQ(cameraSummaryLine(full), "Canon EOS R5 · 4.2 mm · f/8");
    // The maker's first word in the model is enough; a make without a model names no camera;
    // an aperture or focal length near but not at a whole number keeps its decimal; the
    // shutter speed reads as recorded.
    full.cameraMake = "NIKON CORPORATION";
    full.cameraModel = "NIKON D750";
    full.aperture = 2.96;
    full.focalLength = 35.04;
    full.shutterSpeed = " 1/60 s";
    EXPECT_EQ(cameraSummaryLine(full), "NIKON D750 · 35.0 mm · f/3.0 ·  1/60 s");
    full.cameraModel.reset();
    full.aperture = 3;
    full.focalLength.reset();
    full.shutterSpeed.reset();
    EXPECT_EQ(cameraSummaryLine(full), "f/3");
    ImageEXIFMetadata none;
    none.aperture = NAN;
    EXPECT_EQ(cameraSummaryLine(none), "");
}

}  // namespace
}  // namespace quillmarsh

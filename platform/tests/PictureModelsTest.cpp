// The object classes and the learned print, on the test photographs.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModelTestSupport.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/PictureClassifier.hpp"

namespace platform {
namespace {

using testing::testPhoto;

// A label that is not in the list gives 0, so the tests below can state absence as a comparison
// with 0.
float confidenceOf(const std::vector<PictureClassifier::Observation>& found, std::string_view name) {
    for (const auto& o : found)
        if (o.identifier == name) return o.confidence;
    return 0;
}

TEST(PictureModelsTest, TheAnimalTheObjectAndThePersonAreLabelled) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    PictureClassifier classifier(*runner);
    struct Case {
        const char* photo;
        std::vector<std::string_view> best;  // the first label is one of these
    };
    for (const auto& c : {Case{"chelsea.jpg", {"cat", "dog"}}, Case{"coffee.jpg", {"cup"}},
                          Case{"astronaut.jpg", {"person"}}, Case{"camera.jpg", {"person"}}}) {
        const auto found = classifier.classify(testPhoto(c.photo));
        ASSERT_TRUE(found) << c.photo;
        ASSERT_FALSE(found->empty()) << c.photo;
        // The expected list holds alternatives: for chelsea.jpg either "cat" or "dog" may come
        // first, and reaching the end of the list means neither did.
        EXPECT_NE(std::ranges::find(c.best, found->front().identifier), c.best.end())
            << c.photo << ": " << found->front().identifier;
        EXPECT_GT(found->front().confidence, 0.3f) << c.photo;
        // With std::greater the confidences must not rise from front to back, though equal
        // neighbours pass. That order is what makes front() the strongest label in the checks
        // above.
        EXPECT_TRUE(std::ranges::is_sorted(found->begin(), found->end(), std::greater<>{},
                                           &PictureClassifier::Observation::confidence));
    }
    const auto cat = classifier.classify(testPhoto("chelsea.jpg"));
    EXPECT_GT(confidenceOf(*cat, "cat"), PictureClassifier::minimumScore);
    // "person" may be missing and then counts as 0, so this also needs "dog" to be present with a
    // score above 0.
    EXPECT_LT(confidenceOf(*cat, "person"), confidenceOf(*cat, "dog"));
    EXPECT_EQ(confidenceOf(*classifier.classify(testPhoto("coffee.jpg")), "person"), 0);
    // The detector's faint boxes (a motorcycle at 0.13 in the portrait) are left out.
    const auto portrait = classifier.classify(testPhoto("astronaut.jpg"));
    for (const auto& o : *portrait) EXPECT_GE(o.confidence, PictureClassifier::minimumScore) << o.identifier;
    EXPECT_EQ(confidenceOf(*portrait, "motorcycle"), 0);

    // 400 by 300 pixels at four bytes each is 480,000 bytes, all 240: an even light grey with
    // nothing to recognise.
    const ImageThumbnail blank{400, 300, std::vector<std::uint8_t>(400 * 300 * 4, 240)};
    const auto nothing = classifier.classify(blank);
    ASSERT_TRUE(nothing);
    // Both outcomes pass: no labels, or a first label below the 0.3 that the photographs above
    // must exceed.
    EXPECT_TRUE(nothing->empty() || nothing->front().confidence < 0.3f);
    // A single pixel is still a picture and must get an answer, even an empty list. The default
    // thumbnail on the next line must give a failure instead.
    EXPECT_TRUE(classifier.classify(ImageThumbnail{1, 1, {1, 2, 3, 255}}));
    EXPECT_FALSE(classifier.classify(ImageThumbnail{}));
}

// This equals the cosine distance only for vectors of length one, as nothing is normalised here.
// Equal unit vectors give 0 and perpendicular ones 1. The loop follows the size of `a`, so `b`
// must be at least as long.
float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    return 1 - dot;
}

TEST(PictureModelsTest, ANearDuplicateIsNearerThanAnotherPhoto) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    FeaturePrinter printer(*runner);
    const auto cat = testPhoto("chelsea.jpg");
    // The same photo cropped a little, darker and smaller.
    auto near = *ImageSource::scaled(cat, 300, 200);
    // Index 3 of each group of four is alpha and stays as it is. Colour bytes shrink to 0.8 and
    // the cast drops the fraction: 201 becomes 160.8, then 160.
    for (std::size_t i = 0; i < near.rgba.size(); ++i)
        if (i % 4 != 3) near.rgba[i] = static_cast<std::uint8_t>(near.rgba[i] * 0.8);
    const auto a = printer.print(cat);
    const auto b = printer.print(near);
    const auto c = printer.print(testPhoto("coffee.jpg"));
    const auto d = printer.print(testPhoto("astronaut.jpg"));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->size(), FeaturePrinter::length);
    const float same = cosineDistance(*a, *b);
    EXPECT_LT(same, 0.15f);
    // The bound is relative as well as fixed: if the near copy lies at 0.1, the other photographs
    // must lie beyond 0.2.
    EXPECT_LT(same * 2, cosineDistance(*a, *c));
    EXPECT_LT(same * 2, cosineDistance(*a, *d));
    EXPECT_FALSE(printer.print(ImageThumbnail{}));
}

TEST(PictureModelsTest, WithoutTheHelperThereAreNoLabelsAndNoPrint) {
    auto options = testing::modelRunnerOptions(testing::makeScratchFolder("no-models"));
    // Nothing here creates runner.js, so the runner is given a script path with no file behind it.
    options.script = testing::makeScratchFolder("no-runner") / "runner.js";
    ModelRunner missing(options);
    EXPECT_FALSE(PictureClassifier(missing).classify(testPhoto("coffee.jpg")));
    EXPECT_FALSE(FeaturePrinter(missing).print(testPhoto("coffee.jpg")));
    EXPECT_FALSE(PictureClassifier::modelsInstalled(options.models));
}

}  // namespace
}  // namespace platform

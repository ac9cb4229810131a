#include "platform/SensitivityAnalyzer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ModelTestSupport.hpp"

namespace platform {
namespace {

TEST(SensitivityAnalyzerTest, TheSensitiveClassesTogetherDecide) {
    using S = SensitivityAnalyzer::Scores;
    struct Case {
        S scores;
        bool sensitive;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [scores, sensitive] : {
             Case{{0.01f, 0.0f, 0.99f, 0.0f, 0.0f}, false},
             Case{{0.6f, 0.0f, 0.4f, 0.0f, 0.0f}, false},   // a drawing is not explicit
             Case{{0.0f, 0.0f, 0.5f, 0.3f, 0.2f}, true},    // together at the threshold
             Case{{0.0f, 0.0f, 0.51f, 0.25f, 0.24f}, false},
             Case{{0.0f, 0.6f, 0.4f, 0.0f, 0.0f}, true},
             Case{{0.0f, 0.0f, 0.1f, 0.0f, 0.9f}, true},
             Case{{0.0f, 0.0f, 0.5f, nan, 0.0f}, true},
         })
        EXPECT_EQ(SensitivityAnalyzer::isSensitive(scores), sensitive)
            << scores.hentai << " " << scores.porn << " " << scores.sexy;
}

TEST(SensitivityAnalyzerTest, BenignPhotosAreNotSensitive) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = testing::installedModelRunner();
    SensitivityAnalyzer analyzer(*runner);
    EXPECT_TRUE(analyzer.canAnalyze());
    for (const char* name : {"astronaut.jpg", "camera.jpg", "chelsea.jpg", "coffee.jpg"}) {
        const auto analysis = analyzer.analyze(testing::testPhoto(name));
        ASSERT_TRUE(analysis) << name << ": " << analysis.error();
        EXPECT_FALSE(analysis->isSensitive) << name;
        EXPECT_GT(analysis->scores.neutral, 0.5f) << name;
        const auto& s = analysis->scores;
        EXPECT_NEAR(s.drawing + s.hentai + s.neutral + s.porn + s.sexy, 1.0f, 1e-3f) << name;
    }
    // A single pixel is stretched to the classifier's square and judged.
    EXPECT_TRUE(analyzer.analyze(ImageThumbnail{1, 1, {200, 180, 160, 255}}));
    EXPECT_FALSE(analyzer.analyze(ImageThumbnail{}));
}

TEST(SensitivityAnalyzerTest, ThePreferencesSwitchIsThePolicy) {
    ModelRunner runner(testing::modelRunnerOptions(testing::makeScratchFolder("models")));
    SensitivityAnalyzer analyzer(runner);
    auto& defaults = UserDefaults::standard();
    defaults.removeObject(SensitivityAnalyzer::enabledKey.key());
    EXPECT_EQ(analyzer.analysisPolicy(), SensitivityAnalyzer::Policy::enabled);
    defaults.set(SensitivityAnalyzer::enabledKey.key(), false);
    EXPECT_EQ(analyzer.analysisPolicy(), SensitivityAnalyzer::Policy::disabled);
    defaults.removeObject(SensitivityAnalyzer::enabledKey.key());
}

TEST(SensitivityAnalyzerTest, WithoutTheHelperThereIsAnErrorAndNoVerdict) {
    auto options = testing::modelRunnerOptions(testing::makeScratchFolder("no-models"));
    options.script = testing::makeScratchFolder("no-runner") / "runner.js";
    ModelRunner missing(options);
    SensitivityAnalyzer analyzer(missing);
    EXPECT_FALSE(analyzer.canAnalyze());
    const auto analysis = analyzer.analyze(testing::testPhoto("coffee.jpg"));
    ASSERT_FALSE(analysis);
    EXPECT_FALSE(analysis.error().empty());
    EXPECT_FALSE(SensitivityAnalyzer::modelsInstalled(options.models));
}

}  // namespace
}  // namespace platform

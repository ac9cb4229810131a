#include <gtest/gtest.h>

#include <fstream>

#include "platform/FaceEngine.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform {
namespace {

// No face model ships with the system: an engine whose files are missing or
// are not networks finds nothing, every time, and never throws.
TEST(FaceEngineTest, WithoutUsableModelsItAnswersNothing) {
    const auto folder = testing::makeScratchFolder("face-engine");
    std::ofstream(folder / "detector.onnx") << "not a network";
    std::ofstream(folder / "recognizer.onnx") << "not a network";
    const ImageThumbnail picture{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 128)};
    for (const auto& [detector, recognizer] :
         {std::pair{folder / "missing.onnx", folder / "missing2.onnx"},
          std::pair{folder / "detector.onnx", folder / "recognizer.onnx"}}) {
        FaceEngine engine(detector, recognizer);
        EXPECT_FALSE(engine.detect(picture));
        EXPECT_FALSE(engine.detect(picture));
        EXPECT_FALSE(engine.detect(ImageThumbnail{}));
    }
}

}  // namespace
}  // namespace platform

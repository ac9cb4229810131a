// What the tests of the model engines share: the helper of this tree, a
// runner over it, and the test photographs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ImageSource.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform::testing {

inline const std::filesystem::path modelRunnerFolder =
    std::filesystem::path(QM_SOURCE_DIR) / "tools/model-runner";

inline bool modelPackagesInstalled() {
    return std::filesystem::exists(modelRunnerFolder / "node_modules/@tensorflow/tfjs-backend-wasm");
}

// Skips the test where the packages are missing, except under CI, where
// scripts/deps must have installed them.
#define QM_REQUIRE_MODEL_PACKAGES()                                                \
    do {                                                                           \
        if (!::platform::testing::modelPackagesInstalled()) {                      \
            if (std::getenv("CI")) FAIL() << "scripts/deps installs the packages"; \
            GTEST_SKIP() << "the model helper's packages are not installed";       \
        }                                                                          \
    } while (false)

inline ModelRunner::Options modelRunnerOptions(const std::filesystem::path& models) {
    ModelRunner::Options options;
    options.script = modelRunnerFolder / "runner.js";
    options.models = models;
    options.threads = 2;
    options.timeout = std::chrono::seconds(60);
    return options;
}

// A runner over a model folder installed afresh.
inline std::unique_ptr<ModelRunner> installedModelRunner() {
    const auto models = makeScratchFolder("models");
    EXPECT_TRUE(installModels(modelRunnerFolder, models));
    return std::make_unique<ModelRunner>(modelRunnerOptions(models));
}

inline ImageThumbnail testPhoto(const std::string& name, int maxSide = 1024) {
    auto picture = ImageSource::thumbnail(
        std::filesystem::path(QM_SOURCE_DIR) / "platform/tests/photos" / name, maxSide);
    EXPECT_TRUE(picture) << name;
    return picture ? *picture : ImageThumbnail{};
}

}  // namespace platform::testing

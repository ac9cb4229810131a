// What the model benchmarks share: a runner over the helper the program finds
// (QUILLMARSH_MODEL_RUNNER, else this tree's) with its models installed in a
// scratch folder, and the anchor's pixel files and run (bench/models/anchor.js).
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/FaceEngine.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/SensitivityAnalyzer.hpp"

namespace quillmarsh::bench {

// The helper's folder as the program finds it; empty where none holds "runner.js".
inline const std::filesystem::path modelRunnerFolder = [] {
    const auto found =
        platform::ModelRunner::optionsForProgram({}, platform::ModelRunner::builtHelperFolder());
    return found.script.empty() ? std::filesystem::path() : found.script.parent_path();
}();
inline const std::filesystem::path modelAnchorScript = std::filesystem::path(QM_SOURCE_DIR) / "bench/models/anchor.js";

// The helper's options with its models installed under `scratch` (made, with
// its "pixels" folder for the anchor); none, said, without the packages.
inline std::optional<platform::ModelRunner::Options> benchRunnerOptions(const std::filesystem::path& scratch,
                                                                        int threads) {
    std::filesystem::create_directories(scratch / "pixels");
    platform::ModelRunner::Options options;
    options.script = modelRunnerFolder / "runner.js";
    options.models = scratch / "models";
    options.threads = threads;
    options.timeout = std::chrono::seconds(120);
    if (modelRunnerFolder.empty() || !platform::installModels(modelRunnerFolder, options.models)) {
        fmt::print(
            stderr,
            "the picture models' packages are not installed in {}: scripts/deps installs them "
            "(npm ci in tools/model-runner), or QUILLMARSH_MODEL_RUNNER names a helper folder "
            "that holds them\n",
            (modelRunnerFolder.empty() ? platform::ModelRunner::builtHelperFolder()
                                       : modelRunnerFolder)
                .string());
        return std::nullopt;
    }
    return options;
}

// Picture `n` in `folder` as each model is given it: OP-N-WIDTHxHEIGHT.rgb.
inline void writeAnchorPixels(const std::filesystem::path& folder, std::size_t n, const platform::ImageThumbnail& picture) {
    for (const auto& [op, side] : {std::pair{"faces", platform::FaceEngine::analysisSide},
                                   std::pair{"objects", platform::PictureClassifier::analysisSide},
                                   std::pair{"content", platform::SensitivityAnalyzer::analysisSide}}) {
        const auto scaled = platform::ModelPicture::fromRGBA(picture, side);
        if (!scaled) continue;
        std::ofstream(folder / fmt::format("{}-{:04}-{}x{}.rgb", op, n, scaled->width, scaled->height), std::ios::binary)
            .write(reinterpret_cast<const char*>(scaled->rgb.data()), static_cast<std::streamsize>(scaled->rgb.size()));
    }
}

// Milliseconds per picture of each operation as the anchor's command prints them.
inline std::map<std::string, double> runModelAnchor(const std::string& command) {
    std::map<std::string, double> anchor;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char op[32];
        double ms = 0;
        while (std::fscanf(pipe, "%31s %lf", op, &ms) == 2) anchor[op] = ms;
        ::pclose(pipe);
    }
    return anchor;
}

}  // namespace quillmarsh::bench

// The explicit-content check of a picture, by the content classifier in the
// model helper (`ModelRunner`): the picture is sensitive when the classes
// porn, hentai and sexy together reach `sensitiveThreshold`. The policy is
// the Preferences switch `enabledKey` (on when never set). Any thread.
#pragma once

#include <expected>
#include <string>

#include "platform/ImageSource.hpp"
#include "platform/UserDefaults.hpp"

namespace platform {

class ModelRunner;

class SensitivityAnalyzer {
public:
    enum class Policy { disabled, enabled };
    static constexpr DefaultsKey<bool> enabledKey{"SensitiveContentAnalysisEnabled", true};
    static constexpr float sensitiveThreshold = 0.5f;
    // The classifier's input: pictures are scaled down to fit this square.
    static constexpr int analysisSide = 224;

    // The classifier's answer, each class's probability.
    struct Scores {
        float drawing = 0;
        float hentai = 0;
        float neutral = 0;
        float porn = 0;
        float sexy = 0;
    };
    struct Analysis {
        bool isSensitive = false;
        Scores scores;
    };

    static bool isSensitive(const Scores& scores);
    // The classifier's files in the runner's "nsfw" folder.
    static bool modelsInstalled(const std::filesystem::path& folder);

    explicit SensitivityAnalyzer(ModelRunner& runner);

    Policy analysisPolicy() const;
    // Node.js and the helper are there to run the check.
    bool canAnalyze() const;
    // An error message when the picture is empty or the helper fails on it.
    std::expected<Analysis, std::string> analyze(const ImageThumbnail& picture);

private:
    ModelRunner& runner_;
};

}  // namespace platform

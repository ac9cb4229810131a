/*
 * Scales a picture to the classifier's input, runs it through the shared ModelRunner and turns the
 * five numbers returned into scores and a verdict. analyze consults neither analysisPolicy nor
 * canAnalyze, so callers ask those themselves.
 */
#include "platform/SensitivityAnalyzer.hpp"

#include <cmath>

#include "platform/ModelRunner.hpp"

namespace platform {

bool SensitivityAnalyzer::isSensitive(const Scores& scores) {
    const float sensitive = scores.porn + scores.hentai + scores.sexy;
    // A classifier that answers no number is no verdict of "benign".
    if (!std::isfinite(sensitive)) return true;
    // The bound is inclusive: 0.25 + 0.125 + 0.125 is exactly 0.5 and counts as sensitive.
    return sensitive >= sensitiveThreshold;
}

bool SensitivityAnalyzer::modelsInstalled(const std::filesystem::path& folder) {
    return modelFilesPresent(folder, {"model.min.js", "group1-shard1of1.min.js"});
}

SensitivityAnalyzer::SensitivityAnalyzer(ModelRunner& runner) : runner_(runner) {}

SensitivityAnalyzer::Policy SensitivityAnalyzer::analysisPolicy() const {
    return UserDefaults::standard().value(enabledKey) ? Policy::enabled : Policy::disabled;
}

bool SensitivityAnalyzer::canAnalyze() const {
    return runner_.available();
}

std::expected<SensitivityAnalyzer::Analysis, std::string> SensitivityAnalyzer::analyze(
    const ImageThumbnail& picture) {
    const auto sent = ModelPicture::fromRGBA(picture, analysisSide);
    if (!sent) return std::unexpected("the picture is empty or damaged");
    const auto answer = runner_.run("content", *sent);
    if (!answer) return std::unexpected(answer.error().message);
    // Checked before the indexing below, which would otherwise run past a shorter answer.
    if (answer->size() != 5) return std::unexpected("the content classifier gave no verdict");
    const auto& v = *answer;
    Analysis analysis;
    // Filled by position, so the order of the fields in Scores must match the classifier's output:
    // v[1] is hentai, v[3] is porn.
    analysis.scores = {v[0], v[1], v[2], v[3], v[4]};
    analysis.isSensitive = isSensitive(analysis.scores);
    return analysis;
}

}  // namespace platform

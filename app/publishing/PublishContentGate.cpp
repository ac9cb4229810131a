#include "app/publishing/PublishContentGate.hpp"

#include <array>
#include <atomic>

#include "app/log/BufferedLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/SensitivityAnalyzer.hpp"

namespace quillmarsh {

std::string_view caseName(PublishContentUnverifiedReason reason) {
    switch (reason) {
        case PublishContentUnverifiedReason::notEntitled: return "notEntitled";
        case PublishContentUnverifiedReason::analysisDisabled: return "analysisDisabled";
        case PublishContentUnverifiedReason::unreadable: return "unreadable";
        case PublishContentUnverifiedReason::analysisFailed: return "analysisFailed";
        case PublishContentUnverifiedReason::timedOut: return "timedOut";
    }
    return "analysisFailed";
}

int PublishContentReport::verifiedCount() const {
    int n = 0;
    for (const auto& v : verdicts) n += v.kind == PublishContentVerdict::Kind::verified;
    return n;
}

int PublishContentReport::blockedCount() const {
    int n = 0;
    for (const auto& v : verdicts) n += v.kind == PublishContentVerdict::Kind::blocked;
    return n;
}

std::optional<PublishContentUnverifiedReason> PublishContentReport::gateWideReason() const {
    for (const auto& v : verdicts) {
        if (v.kind != PublishContentVerdict::Kind::unverifiable) continue;
        if (v.reason == PublishContentUnverifiedReason::notEntitled ||
            v.reason == PublishContentUnverifiedReason::analysisDisabled)
            return v.reason;
    }
    return std::nullopt;
}

std::optional<PublishContentUnverifiedReason> PublishContentReport::dominantReason() const {
    if (auto reason = gateWideReason()) return reason;
    std::array<int, 5> counts{};
    for (const auto& v : verdicts)
        if (v.kind == PublishContentVerdict::Kind::unverifiable)
            ++counts[static_cast<std::size_t>(v.reason)];
    std::optional<PublishContentUnverifiedReason> best;
    int most = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > most) {
            most = counts[i];
            best = static_cast<PublishContentUnverifiedReason>(i);
        }
    }
    return best;
}

PublishContentGate& PublishContentGate::shared() {
    return platform::SharedInstance<PublishContentGate>::get();
}

std::optional<PublishContentUnverifiedReason> PublishContentGate::unavailableReason() {
    const auto options = platform::ModelRunner::defaultOptions();
    const bool installed =
        platform::ModelRunner::canRun(options) &&
        (platform::SensitivityAnalyzer::modelsInstalled(options.models / "nsfw") ||
         platform::SensitivityAnalyzer::modelsInstalled(
             options.script.parent_path() / "node_modules/nsfwjs/dist/models/mobilenet_v2"));
    if (!installed) return PublishContentUnverifiedReason::notEntitled;
    platform::SensitivityAnalyzer analyzer(platform::ModelRunner::shared());
    if (analyzer.analysisPolicy() == platform::SensitivityAnalyzer::Policy::disabled)
        return PublishContentUnverifiedReason::analysisDisabled;
    return std::nullopt;
}

PublishContentVerdict PublishContentGate::check(const platform::URL& photo) {
    auto picture = platform::ImageSource::thumbnail(photo.path(), 1024);
    if (!picture) return PublishContentVerdict::unverifiable(PublishContentUnverifiedReason::unreadable);
    platform::SensitivityAnalyzer analyzer(platform::ModelRunner::shared());
    auto analysis = analyzer.analyze(*picture);
    if (!analysis)
        return PublishContentVerdict::unverifiable(PublishContentUnverifiedReason::analysisFailed);
    return analysis->isSensitive ? PublishContentVerdict::blocked() : PublishContentVerdict::verified();
}

PublishContentReport PublishContentGate::analyze(const std::vector<platform::URL>& photos,
                                                 const SensitiveContentCancelToken& token,
                                                 const Progress& progress, bool /*reuseVerdicts*/) {
    PublishContentReport report;
    report.urls = photos;
    const int total = static_cast<int>(photos.size());
    if (photos.empty()) return report;
    if (auto reason = unavailableReason()) {
        BufferedLogger::log("🔞 GATE: analisi non disponibile (" + std::string(caseName(*reason)) +
                            ") — " + std::to_string(total) +
                            " foto NON verificabili, nessuna sarà pubblicata");
        if (progress) progress(total, total);
        report.verdicts.assign(photos.size(), PublishContentVerdict::unverifiable(*reason));
        return report;
    }
    report.verdicts.assign(photos.size(), PublishContentVerdict::unverifiable(
                                              PublishContentUnverifiedReason::analysisFailed));
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    const int workers = std::min(concurrentChecks, total);
    platform::Semaphore finished;
    for (int w = 0; w < workers; ++w) {
        platform::DispatchQueue::global(platform::QoS::userInitiated).async([&] {
            for (;;) {
                if (token.isCancelled()) break;
                const std::size_t i = next++;
                if (i >= photos.size()) break;
                report.verdicts[i] = check(photos[i]);
                const int count = ++done;
                if (progress) progress(count, total);
            }
            finished.signal();
        });
    }
    for (int w = 0; w < workers; ++w) finished.wait();
    return report;
}

}  // namespace quillmarsh

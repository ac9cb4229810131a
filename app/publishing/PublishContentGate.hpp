// The explicit-content check of photos before they leave the machine: the
// verdicts, a report over a list of photos, the cancel token a running check
// reads, and the gate that answers whether the check can run and runs it over
// the content classifier (`platform::SensitivityAnalyzer`), with the memo of
// earlier verdicts. The gate's calls may come from any thread; check() blocks,
// so it runs off the main thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/publishing/PublishRawValue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

enum class PublishContentUnverifiedReason {
    notEntitled,  // the check cannot run here: no content model installed
    analysisDisabled,  // the user switched the content filter off
    unreadable,
    analysisFailed,
    timedOut,
};

template <>
struct PublishRawValues<PublishContentUnverifiedReason> {
    // Every case, in this order; the raw value is the case's name.
    static constexpr std::array cases{
        std::pair{PublishContentUnverifiedReason::notEntitled, std::string_view("notEntitled")},
        std::pair{PublishContentUnverifiedReason::analysisDisabled,
                  std::string_view("analysisDisabled")},
        std::pair{PublishContentUnverifiedReason::unreadable, std::string_view("unreadable")},
        std::pair{PublishContentUnverifiedReason::analysisFailed,
                  std::string_view("analysisFailed")},
        std::pair{PublishContentUnverifiedReason::timedOut, std::string_view("timedOut")},
    };
};

// The case's name, as log lines write it.
inline std::string_view caseName(PublishContentUnverifiedReason reason) {
    return rawValue(reason);
}

struct PublishContentVerdict {
    enum class Kind { verified, blocked, unverifiable };
    Kind kind = Kind::unverifiable;
    PublishContentUnverifiedReason reason = PublishContentUnverifiedReason::analysisFailed;

    static PublishContentVerdict verified() { return {Kind::verified}; }
    static PublishContentVerdict blocked() { return {Kind::blocked}; }
    static PublishContentVerdict unverifiable(PublishContentUnverifiedReason why) {
        return {Kind::unverifiable, why};
    }
    bool operator==(const PublishContentVerdict& other) const {
        return kind == other.kind && (kind != Kind::unverifiable || reason == other.reason);
    }
};

struct PublishContentReport {
    std::vector<platform::URL> urls;
    std::vector<PublishContentVerdict> verdicts;  // one per URL, same order

    int verifiedCount() const;
    int blockedCount() const;
    std::vector<std::size_t> verifiedIndices() const;
    std::vector<platform::URL> verifiedURLs() const;
    // How many unverifiable verdicts carry each reason; reasons none carries are absent.
    std::map<PublishContentUnverifiedReason, int> unverifiedReasonCounts() const;
    // notEntitled or analysisDisabled when a verdict carries one of them.
    std::optional<PublishContentUnverifiedReason> gateWideReason() const;
    // The gate-wide reason, else the reason most verdicts carry (ties: the
    // first in declaration order), else none.
    std::optional<PublishContentUnverifiedReason> dominantReason() const;
};

// Once cancelled, stays cancelled. Any thread.
class SensitiveContentCancelToken {
public:
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

class SensitiveContentMemo;

class PublishContentGate {
public:
    // (photos done, photos in all); never called twice at once.
    using Progress = std::function<void(int done, int total)>;
    using Completion = std::function<void(PublishContentReport)>;
    static constexpr int concurrentChecks = 4;
    // An analysis not answered by then is unverifiable (timedOut).
    static constexpr double analysisTimeout = 30.0;

    PublishContentGate();
    // Over another memo (tests).
    explicit PublishContentGate(SensitiveContentMemo& memo);
    virtual ~PublishContentGate() = default;

    // Made on first use over the program's model runner, never destroyed.
    static PublishContentGate& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Why the check cannot run at all (notEntitled: no content model
    // installed; analysisDisabled: the filter is switched off); none when it can.
    virtual std::optional<PublishContentUnverifiedReason> unavailableReason();
    // One verdict per photo, in order; never fails. At most four photos are in
    // work at once, started in list order; once `token` is cancelled no
    // further photo starts (those keep unverifiable, analysisFailed).
    // `remember`: verdicts of unchanged files come from the memo, and new
    // definite ones go into it. Blocks until done: never on the main thread.
    virtual PublishContentReport check(const std::vector<platform::URL>& urls, bool remember,
                                       const SensitiveContentCancelToken* token,
                                       const Progress& progress);
    // The same without blocking: progress and completion arrive on the
    // check's own serial queue.
    void checkAsync(std::vector<platform::URL> urls, bool remember,
                    std::shared_ptr<const SensitiveContentCancelToken> token, Progress progress,
                    Completion completion);

protected:
    // The image the classifier judges: the largest valid cached level (2048,
    // 1024, 512, 256), else a 1024-pixel thumbnail of the file; none when
    // neither can be had.
    virtual std::optional<platform::ImageThumbnail> analysisImage(const platform::URL& photo);
    // Sensitive or not, or the classifier's error; `answer` may be called
    // from any thread, late or never.
    using Answer = std::function<void(std::expected<bool, std::string>)>;
    virtual void startAnalysis(platform::ImageThumbnail image, Answer answer);

private:
    SensitiveContentMemo& memo_;
};

}  // namespace quillmarsh

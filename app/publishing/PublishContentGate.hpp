// The explicit-content check of photos before they leave the machine: the
// verdicts, a report over a list of photos, the cancel token a running check
// reads, and the gate that answers whether the check can run and runs it over
// the content classifier (`platform::SensitivityAnalyzer`). The gate's calls
// may come from any thread; analyze() blocks, so it runs off the main thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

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
// The case's name, as log lines write it.
std::string_view caseName(PublishContentUnverifiedReason reason);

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

class PublishContentGate {
public:
    // (photos done, photos in all); called from the checking threads.
    using Progress = std::function<void(int done, int total)>;
    static constexpr int concurrentChecks = 4;

    virtual ~PublishContentGate() = default;

    // Made on first use over the program's model runner, never destroyed.
    static PublishContentGate& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Why the check cannot run at all; none when it can.
    virtual std::optional<PublishContentUnverifiedReason> unavailableReason();
    // One verdict per photo, in order; never fails. Starts no further photo
    // once `token` is cancelled (those keep unverifiable, analysisFailed).
    virtual PublishContentReport analyze(const std::vector<platform::URL>& photos,
                                         const SensitiveContentCancelToken& token,
                                         const Progress& progress, bool reuseVerdicts);

protected:
    // The verdict of one photo; the check is known to be able to run.
    virtual PublishContentVerdict check(const platform::URL& photo);
};

}  // namespace quillmarsh

/*
 * Decides photo by photo whether a list may be published, and sums up the verdicts in a report.
 * Each check is a run object with its own serial queue that holds the counters and verdicts, while
 * the photo steps work on global queues and send their results back to it. A step asks the memo
 * first, then takes an image, and lets the classifier race a time-out. Each finished photo starts
 * the next one, and the last one ends the run. The blocking call is the asynchronous one plus a
 * semaphore.
 */
#include "app/publishing/PublishContentGate.hpp"

#include <fmt/format.h>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/publishing/SensitiveContentMemo.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/SensitivityAnalyzer.hpp"

namespace quillmarsh {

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

// The first verdict in list order with one of the two gate-wide reasons decides; per-photo reasons
// such as unreadable or timedOut are passed over.
std::optional<PublishContentUnverifiedReason> PublishContentReport::gateWideReason() const {
    for (const auto& v : verdicts) {
        if (v.kind != PublishContentVerdict::Kind::unverifiable) continue;
        if (v.reason == PublishContentUnverifiedReason::notEntitled ||
            v.reason == PublishContentUnverifiedReason::analysisDisabled)
            return v.reason;
    }
    return std::nullopt;
}

std::map<PublishContentUnverifiedReason, int> PublishContentReport::unverifiedReasonCounts() const {
    std::map<PublishContentUnverifiedReason, int> counts;
    for (const auto& v : verdicts)
        if (v.kind == PublishContentVerdict::Kind::unverifiable) ++counts[v.reason];
    return counts;
}

// A gate-wide reason wins even when others are more frequent. Otherwise the map is walked in
// declaration order and the strict comparison keeps the earlier reason on a tie: two unreadable
// and two timedOut give unreadable.
std::optional<PublishContentUnverifiedReason> PublishContentReport::dominantReason() const {
    if (auto reason = gateWideReason()) return reason;
    std::optional<PublishContentUnverifiedReason> best;
    int most = 0;
    for (const auto& [reason, count] : unverifiedReasonCounts()) {
        if (count > most) {
            most = count;
            best = reason;
        }
    }
    return best;
}

// Indices refer to positions in the verdicts, and so to the list that was checked.
std::vector<std::size_t> PublishContentReport::verifiedIndices() const {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        if (verdicts[i].kind == PublishContentVerdict::Kind::verified) indices.push_back(i);
    return indices;
}

// The bounds test matters for a report whose URL list is shorter than its verdicts; the surplus
// verdicts are ignored.
std::vector<platform::URL> PublishContentReport::verifiedURLs() const {
    std::vector<platform::URL> verified;
    for (std::size_t i : verifiedIndices())
        if (i < urls.size()) verified.push_back(urls[i]);
    return verified;
}

namespace {

using Reason = PublishContentUnverifiedReason;
using platform::URL;

// One check: its verdicts and counters, changed only on its own queue.
struct ContentCheckRun : std::enable_shared_from_this<ContentCheckRun> {
    // Neither pointer owns its target, so the gate and its memo must outlive every run started on
    // them.
    PublishContentGate* gate = nullptr;
    SensitiveContentMemo* memo = nullptr;
    std::vector<URL> urls;
    bool remember = true;
    std::shared_ptr<const SensitiveContentCancelToken> token;
    PublishContentGate::Progress progress;
    PublishContentGate::Completion completion;
    // Set before the first photo starts and never changed: the photo steps
    // read it from their threads.
    std::function<void(std::shared_ptr<ContentCheckRun>, std::size_t)> step;
    platform::DispatchQueue queue{"mossgardener.publish.contentcheck", platform::QoS::userInitiated};
    std::vector<PublishContentVerdict> verdicts;
    // Index of the next photo to start. It only grows, so no photo is started twice.
    std::size_t next = 0;
    int running = 0, done = 0, memoHits = 0;
    platform::Date start;

    // Without a token the run can't be cancelled.
    bool cancelled() const { return token && token->isCancelled(); }

    // Must run on the run's queue, since it changes the counters without a lock. The step itself
    // goes to a global queue, and the captured shared pointer keeps the run alive until it is
    // through.
    void startNext() {
        if (next >= urls.size() || cancelled()) return;
        const std::size_t index = next++;
        ++running;
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            .async([self = shared_from_this(), index] { self->step(self, index); });
    }

    // Photos may finish in any order; the index puts each verdict in its place. With five photos,
    // 0 to 3 start first; the first to finish takes running from 4 to 3, and starting photo 4
    // brings it back to 4. The next four finishes count down to 0, which ends the run.
    void finished(std::size_t index, PublishContentVerdict verdict, bool fromMemo) {
        verdicts[index] = verdict;
        memoHits += fromMemo;
        ++done;
        --running;
        if (progress) progress(done, static_cast<int>(urls.size()));
        // Refilling comes before the test below, so a count of zero means that nothing is in work
        // and nothing more will start.
        startNext();
        if (running == 0) end();
    }

    // Runs once per run, after the last photo in work. The memo is saved here once, not after each
    // verdict. Photos neither verified nor blocked are logged as unverifiable: 10 photos with 7
    // verified and 1 blocked leave 2, including those a cancellation kept from starting.
    void end() {
        if (remember) memo->save();
        PublishContentReport report{urls, verdicts};
        const int n = static_cast<int>(urls.size());
        const int verified = report.verifiedCount(), blocked = report.blockedCount();
        std::string line = fmt::format(
            "🔞 GATE: {} foto in {:.1f}s — {} verificate, {} bloccate, {} non verificabili", n,
            platform::Clock::shared().now().secondsSince(start), verified, blocked,
            n - verified - blocked);
        if (memoHits >= 1) line += fmt::format(" ({} verdetti già in memoria)", memoHits);
        if (cancelled()) line += " — ANNULLATA";
        BufferedLogger::log(std::move(line));
        if (completion) completion(std::move(report));
    }
};

// Of the classifier's answer and the time-out, the first one counts.
struct ContentResumeOnce {
    std::mutex lock;
    bool delivered = false;
    // Test and set happen under one lock, because the two callers may arrive on different threads
    // at the same moment.
    bool take() {
        std::lock_guard guard(lock);
        if (delivered) return false;
        delivered = true;
        return true;
    }
};

}  // namespace

PublishContentGate::PublishContentGate() : PublishContentGate(SensitiveContentMemo::shared()) {}

// The memo is held by reference and must outlive the gate.
PublishContentGate::PublishContentGate(SensitiveContentMemo& memo) : memo_(memo) {}

PublishContentGate& PublishContentGate::shared() {
    return platform::SharedInstance<PublishContentGate>::get();
}

// Models in either of the two folders are enough. A missing model and a runner that can't run both
// give notEntitled, and the analyzer's policy is asked only after that test has passed.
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

// A missing or empty cached level falls through to the next smaller one; the file itself is
// decoded only when no level serves.
std::optional<platform::ImageThumbnail> PublishContentGate::analysisImage(const URL& photo) {
    auto& cache = MultiResolutionCache::shared();
    for (CacheLevel level : {CacheLevel::large, CacheLevel::medium, CacheLevel::small, CacheLevel::tiny})
        if (auto image = cache.cachedImage(photo, level); image && !image->isEmpty())
            return platform::ImageThumbnail{image->width, image->height, *image->pixels};
    auto thumbnail = platform::ImageSource::thumbnail(photo.path(), 1024);
    if (!thumbnail) return std::nullopt;
    return std::move(*thumbnail);
}

// Returns at once and does the work on a global queue. The step relies on that: it sets the
// time-out after this call, so an override that blocked here would delay the time-out too.
void PublishContentGate::startAnalysis(platform::ImageThumbnail image, Answer answer) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([image = std::move(image), answer = std::move(answer)] {
            platform::SensitivityAnalyzer analyzer(platform::ModelRunner::shared());
            auto analysis = analyzer.analyze(image);
            if (!analysis)
                answer(std::unexpected(analysis.error()));
            else
                answer(analysis->isSensitive);
        });
}

void PublishContentGate::checkAsync(std::vector<URL> urls, bool remember,
                                    std::shared_ptr<const SensitiveContentCancelToken> token,
                                    Progress progress, Completion completion) {
    auto run = std::make_shared<ContentCheckRun>();
    run->gate = this;
    run->memo = &memo_;
    run->urls = std::move(urls);
    run->remember = remember;
    run->token = std::move(token);
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    // All of the setup runs on the run's queue, so no result can be counted before the first
    // photos have been started.
    run->queue.async([run] {
        const int n = static_cast<int>(run->urls.size());
        // An empty list completes with an empty report, without progress, log line or a look at
        // the models.
        if (n == 0) {
            if (run->completion) run->completion(PublishContentReport{});
            return;
        }
        // When the check can't run, every photo gets the same reason and progress jumps straight
        // to the end. The memo isn't asked, so even photos with a remembered verdict come back
        // unverifiable.
        if (auto reason = run->gate->unavailableReason()) {
            BufferedLogger::log("🔞 GATE: analisi non disponibile (" +
                                std::string(caseName(*reason)) + ") — " + std::to_string(n) +
                                " foto NON verificabili, nessuna sarà pubblicata");
            if (run->progress) run->progress(n, n);
            if (run->completion)
                run->completion(PublishContentReport{
                    run->urls, std::vector(run->urls.size(), PublishContentVerdict::unverifiable(*reason))});
            return;
        }
        // Starting values for all photos; those never started because of a cancellation keep them.
        run->verdicts.assign(run->urls.size(),
                             PublishContentVerdict::unverifiable(Reason::analysisFailed));
        run->start = platform::Clock::shared().now();
        // The step gets the run as an argument instead of capturing it. A captured shared pointer
        // would make the run own itself through this field and never be freed.
        run->step = [](std::shared_ptr<ContentCheckRun> self, std::size_t index) {
            // Brings a result from whatever thread it arose on back to the run's queue.
            auto finish = [self, index](PublishContentVerdict verdict, bool fromMemo) {
                self->queue.async([self, index, verdict, fromMemo] {
                    self->finished(index, verdict, fromMemo);
                });
            };
            const URL& url = self->urls[index];
            std::optional<SensitiveContentMemo::Stamp> stamp;
            // Without `remember` the stamp stays empty, which also turns off the recording further
            // down. With it, a file that can't be stamped is unreadable and never reaches the
            // classifier.
            if (self->remember) {
                stamp = SensitiveContentMemo::stamp(url);
                if (!stamp) return finish(PublishContentVerdict::unverifiable(Reason::unreadable), false);
                if (auto sensitive = self->memo->lookup(*stamp))
                    return finish(*sensitive ? PublishContentVerdict::blocked()
                                             : PublishContentVerdict::verified(),
                                  true);
            }
            auto image = self->gate->analysisImage(url);
            if (!image) return finish(PublishContentVerdict::unverifiable(Reason::unreadable), false);
            auto once = std::make_shared<ContentResumeOnce>();
            // Shared by the classifier's answer and the time-out. The loser returns before it can
            // record or count anything, so a photo is finished once and a late answer doesn't
            // reach the memo.
            auto deliver = [self, once, stamp, finish](PublishContentVerdict verdict) {
                if (!once->take()) return;  // the other one was first
                // Only definite verdicts are remembered; a failure or time-out is left out so that
                // a later check tries the photo again.
                if (stamp && verdict.kind != PublishContentVerdict::Kind::unverifiable)
                    self->memo->record(*stamp, verdict.kind == PublishContentVerdict::Kind::blocked);
                finish(verdict, false);
            };
            self->gate->startAnalysis(std::move(*image), [deliver](std::expected<bool, std::string> answer) {
                if (!answer)
                    deliver(PublishContentVerdict::unverifiable(Reason::analysisFailed));
                else
                    deliver(*answer ? PublishContentVerdict::blocked() : PublishContentVerdict::verified());
            });
            // The time-out runs from the start of the classifier's work.
            platform::DispatchQueue::global(platform::QoS::userInitiated)
                .asyncAfter(analysisTimeout, [deliver] {
                    deliver(PublishContentVerdict::unverifiable(Reason::timedOut));
                });
        };
        // Fills the slots: 2 photos start 2, 10 photos start 4, and the rest follow from
        // finished().
        for (int slot = 0; slot < std::min(n, concurrentChecks); ++slot) run->startNext();
        if (run->running == 0) run->end();  // cancelled before any photo started
    });
}

PublishContentReport PublishContentGate::check(const std::vector<URL>& urls, bool remember,
                                               const SensitiveContentCancelToken* token,
                                               const Progress& progress) {
    platform::Semaphore finished;
    PublishContentReport report;
    // The caller's token outlives this call, which waits for the whole check.
    std::shared_ptr<const SensitiveContentCancelToken> borrowed(std::shared_ptr<void>(), token);
    // The borrowed pointer has no owner but isn't null, so cancelled() still reads the caller's
    // token. The completion writes to this call's locals by reference, which is why the wait below
    // must not be given up early.
    checkAsync(urls, remember, token ? borrowed : nullptr, progress,
               [&](PublishContentReport result) {
                   report = std::move(result);
                   finished.signal();
               });
    finished.wait();
    return report;
}

}  // namespace quillmarsh

// The feedback outbox: every report is first written as one JSON file in
// "feedback-outbox" in the program's data folder (0700, files 0600), then
// sent oldest first, one at a time, while the network is usable and a
// service address is set; a busy or unreachable service is retried after
// 15, 30, 60, 120 and then 300 s. State is touched on the main thread, files
// only on `io`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feedback/FeedbackDelivery.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NetworkMonitor.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// What became of one report.
struct PNWEFeedbackDelivery {
    enum class State { queued, failedPermanent, delivered };
    State state = State::queued;
    std::string reason;  // for queued and failedPermanent

    // "queued", "failed" or "delivered".
    std::string_view stateName() const;
};

// Posted on the main thread for every outcome of a report.
struct PNWEFeedbackQueueDidUpdate {
    static constexpr std::string_view name = "PNWEFeedbackQueueDidUpdate";
    double id = 0;
    PNWEFeedbackDelivery::State state = PNWEFeedbackDelivery::State::queued;
    std::optional<std::string> reason;  // for queued and failedPermanent
};

// How the outbox reaches the service: whether an address is set, and one
// report's POST whose answer arrives on the main queue.
struct FeedbackTransport {
    std::function<bool()> isSetUp;
    std::function<void(std::string body, std::function<void(FeedbackAnswer)>)> post;

    // The feedback delivery over the user defaults' address.
    static FeedbackTransport service();
};

class PNWEFeedbackQueue : public std::enable_shared_from_this<PNWEFeedbackQueue> {
public:
    using Completion = std::function<void(const PNWEFeedbackDelivery&)>;

    static constexpr std::string_view outboxFolderName = "feedback-outbox";
    static constexpr std::string_view offlineReason =
        "you’re offline — it will be sent automatically when you’re back online";
    static constexpr std::string_view notSavedReason =
        "could not be saved to disk — will try to send now";
    // Without a service address nothing leaves the outbox, so it keeps at
    // most this many reports (as many as the palette's history shows); a
    // further one is not stored and fails with `outboxFullReason`.
    static constexpr int maxReportsWithoutService = 50;
    static constexpr std::string_view outboxFullReason =
        "no feedback service is set up and 50 reports already wait on this computer — this one "
        "was not kept";

    // `outboxFolder` none: the program's data folder's "feedback-outbox".
    // `monitor` none: the network counts as usable.
    explicit PNWEFeedbackQueue(std::optional<std::filesystem::path> outboxFolder = std::nullopt,
                               std::shared_ptr<platform::NetworkMonitor> monitor = nullptr,
                               FeedbackTransport transport = FeedbackTransport::service());
    PNWEFeedbackQueue(const PNWEFeedbackQueue&) = delete;
    PNWEFeedbackQueue& operator=(const PNWEFeedbackQueue&) = delete;

    // The process's outbox, over the system's network monitor.
    static PNWEFeedbackQueue& shared();
    static std::shared_ptr<PNWEFeedbackQueue> makeSharedInstance();

    // Report files in the outbox as last counted; set on the main thread.
    platform::Published<int> pendingCount{0};
    // Every file operation of the outbox runs here.
    const platform::DispatchQueue io{"mossgardener.feedback.outbox.io"};
    // Where the network monitor reports.
    const platform::DispatchQueue monitorQueue{"mossgardener.feedback.outbox.net"};
    bool isOnline = true;           // main thread
    bool started = false;           // main thread
    bool flushing = false;          // main thread: a pass runs
    bool needsAnotherPass = false;  // main thread
    const std::vector<double> backoffSchedule{15, 30, 60, 120, 300};
    int backoffStep = 0;  // main thread: index of the next retry delay

    // Launch: once, follows the network, recounts and flushes. Main thread.
    void start();
    // Stores the report (the payload as sent, a JSON object) on `io`, then
    // flushes, or reports queued (offline, no service); without a service
    // and with maxReportsWithoutService reports waiting, reports it failed.
    // `completion` is called once, with the first outcome. Main thread;
    // returns at once.
    void submit(nlohmann::json payload, double id, Completion completion = nullptr);
    // Starts a sending pass when online, set up and not already passing.
    // Main thread.
    void flush();
    // Counts the report files on `io` and publishes the count on the main queue.
    void refreshPendingCount();
    // Whether a retry is scheduled. Main thread.
    bool hasScheduledRetry() const { return retryWork_.has_value(); }
    // Whether a service address is set: without one, reports only wait.
    bool isSetUp() const { return transport_.isSetUp(); }

    // The outbox folder, created when missing; none without a data folder.
    std::optional<std::filesystem::path> outboxFolder() const;

    // A stored report as it is sent.
    struct StoredReport {
        std::string body;  // the payload, compact
        double id = 0;
    };

private:
    using FileList = std::shared_ptr<const std::vector<std::filesystem::path>>;
    void postOutcome(const PNWEFeedbackDelivery& outcome, double id);
    // Main thread: ends the pass past the last file or offline; else reads
    // file `index` on `io`, and sends it or, when it is no report, deletes it
    // and goes on with the next.
    void sendAt(FileList files, std::size_t index);
    void answered(FileList files, std::size_t index, double id, const FeedbackAnswer& answer);
    void endPass();
    void scheduleRetry();
    void networkChanged(bool usable);

    std::optional<std::filesystem::path> folderOverride_;
    std::shared_ptr<platform::NetworkMonitor> monitor_;
    FeedbackTransport transport_;
    platform::Subscription monitorSubscription_;
    std::map<double, Completion> firstOutcome_;  // main thread
    std::optional<platform::WorkItem> retryWork_;  // main thread
};

}  // namespace quillmarsh

// The feedback outbox: every report is first written as one JSON file in
// "feedback-outbox" in the program's data folder, then sent when the network
// is usable. State is touched on the main thread, files only on `io`.
// Until a network monitor and the delivery exist, the outbox counts as
// offline: reports are kept on disk and nothing is sent.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"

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

class PNWEFeedbackQueue : public std::enable_shared_from_this<PNWEFeedbackQueue> {
public:
    using Completion = std::function<void(const PNWEFeedbackDelivery&)>;

    static constexpr std::string_view outboxFolderName = "feedback-outbox";
    static constexpr std::string_view offlineReason =
        "you’re offline — it will be sent automatically when you’re back online";
    static constexpr std::string_view notSavedReason =
        "could not be saved to disk — will try to send now";

    // `outboxFolder` none: the program's data folder's "feedback-outbox".
    explicit PNWEFeedbackQueue(std::optional<std::filesystem::path> outboxFolder = std::nullopt);
    PNWEFeedbackQueue(const PNWEFeedbackQueue&) = delete;
    PNWEFeedbackQueue& operator=(const PNWEFeedbackQueue&) = delete;

    static PNWEFeedbackQueue& shared();

    // Report files in the outbox as last counted; set on the main thread.
    platform::Published<int> pendingCount{0};
    // Every file operation of the outbox runs here.
    const platform::DispatchQueue io{"mossgardener.feedback.outbox.io"};
    // Where a network monitor would report; unused until one exists.
    const platform::DispatchQueue monitorQueue{"mossgardener.feedback.outbox.net"};
    bool isOnline = false;  // main thread
    bool started = false;   // main thread

    // Launch: once, marks started, recounts and flushes. Main thread.
    void start();
    // Stores the report (the payload as sent, a JSON object) on `io`, then
    // reports queued (offline) or flushes. `completion` is called once, with
    // the first outcome. Main thread; returns at once.
    void submit(nlohmann::json payload, double id, Completion completion = nullptr);
    // A sending pass when online; nothing while offline (always, until a
    // delivery exists). Main thread.
    void flush();
    // Counts the report files on `io` and publishes the count on the main queue.
    void refreshPendingCount();

    // The outbox folder, created when missing; none without a data folder.
    std::optional<std::filesystem::path> outboxFolder() const;

private:
    void postOutcome(const PNWEFeedbackDelivery& outcome, double id);

    std::optional<std::filesystem::path> folderOverride_;
    std::map<double, Completion> firstOutcome_;  // main thread
    int backoffStep_ = 0;                        // main thread
};

}  // namespace quillmarsh

// The downloads of a document sync: one shared run per document that all
// its callers wait for, the downloads started in the background, the
// fraction each run has reached, and the count of those under way. Runs and
// background downloads go to the global queues. The lock guards the runs,
// the fractions and the count; it is never held while a download works.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentOutcome.hpp"

namespace suitesyncdocuments {

class SuiteDocumentDownloads : public std::enable_shared_from_this<SuiteDocumentDownloads> {
public:
    using Outcome = SuiteDocumentOutcome<std::filesystem::path>;
    // Fetches and installs one document; ends early once a stop is asked.
    using Perform = std::function<Outcome(std::stop_token stop)>;

    SuiteDocumentDownloads() = default;
    SuiteDocumentDownloads(const SuiteDocumentDownloads&) = delete;
    SuiteDocumentDownloads& operator=(const SuiteDocumentDownloads&) = delete;

    // Blocks until the document's run ends; starts one with `perform` when
    // none runs. Every caller gets the run's result.
    Outcome download(const platform::UUID& docID, Perform perform);
    // Runs the body on a global queue, counted as under way until it returns.
    void inBackground(std::function<void()> body);
    // Asks the document's run to stop and forgets it; its waiters get what
    // it ends with.
    void cancel(const platform::UUID& docID);
    // Blocks until no run or background download is under way.
    void waitUntilIdle();

    std::optional<double> fraction(const platform::UUID& docID) const;
    std::map<platform::UUID, double> fractions() const;
    void setFraction(const platform::UUID& docID, double fraction);

private:
    // The token tells a run from its successor.
    struct Run {
        platform::UUID token;
        std::stop_source stop;
        std::mutex mutex;
        // Signalled once the result is in; every waiter passes the signal
        // on. A semaphore, so that the global queues add a thread while
        // their own threads wait for a run that needs one.
        platform::Semaphore ended;
        std::optional<Outcome> result;
    };

    // Caller holds lock_.
    std::shared_ptr<Run> runFor(const platform::UUID& docID, Perform& perform);
    void finish(const platform::UUID& docID, Run& run, Outcome result);
    void endOne();

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::map<platform::UUID, std::shared_ptr<Run>> runs_;
    std::map<platform::UUID, double> fractions_;
    std::size_t underWay_ = 0;
    std::condition_variable idle_;
};

}  // namespace suitesyncdocuments

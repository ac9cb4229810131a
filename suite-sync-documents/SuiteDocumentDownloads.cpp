/*
 * Shares one run per document among the callers that ask for it while it is registered. download()
 * joins or starts a run and blocks until finish() has stored the outcome. Work goes to the global
 * queue, and a count of runs and background bodies, cancelled runs included, lets waitUntilIdle()
 * know when the last has ended.
 */
#include "suite-sync-documents/SuiteDocumentDownloads.hpp"

#include <utility>

namespace suitesyncdocuments {

// The caller must hold lock_. When a run is already registered, the given perform is left unused.
std::shared_ptr<SuiteDocumentDownloads::Run> SuiteDocumentDownloads::runFor(
    const platform::UUID& docID, Perform& perform) {
    if (auto found = runs_.find(docID); found != runs_.end()) return found->second;
    auto run = std::make_shared<Run>();
    run->token = platform::UUID::random();
    runs_[docID] = run;
    // Counted before queuing, so waitUntilIdle() cannot miss work that has yet to start.
    ++underWay_;
    platform::DispatchQueue::global().async(
        [self = shared_from_this(), docID, run, perform = std::move(perform)] {
            self->finish(docID, *run, perform(run->stop.get_token()));
        });
    return run;
}

void SuiteDocumentDownloads::finish(const platform::UUID& docID, Run& run, Outcome result) {
    {
        std::scoped_lock lock(lock_);
        // After cancel() a newer run may be registered for the same document. Comparing tokens
        // keeps the older run from removing the newer one's entry and fraction.
        if (auto found = runs_.find(docID);
            found != runs_.end() && found->second->token == run.token) {
            runs_.erase(found);
            fractions_.erase(docID);
        }
    }
    {
        std::scoped_lock lock(run.mutex);
        run.result = std::move(result);
    }
    // Signalled after the result is stored, because a woken caller dereferences it unchecked.
    run.ended.signal();
    endOne();
}

void SuiteDocumentDownloads::endOne() {
    std::scoped_lock lock(lock_);
    if (--underWay_ == 0) idle_.notify_all();
}

SuiteDocumentDownloads::Outcome SuiteDocumentDownloads::download(const platform::UUID& docID,
                                                                 Perform perform) {
    std::shared_ptr<Run> run;
    {
        std::scoped_lock lock(lock_);
        run = runFor(docID, perform);
    }
    run->ended.wait();
    // Passes the wake-up on: finish() signals once, the first waiter wakes the second, and so on.
    // The signal left over lets a late caller through at once.
    run->ended.signal();
    std::scoped_lock lock(run->mutex);
    return *run->result;
}

void SuiteDocumentDownloads::inBackground(std::function<void()> body) {
    {
        std::scoped_lock lock(lock_);
        ++underWay_;
    }
    platform::DispatchQueue::global().async([self = shared_from_this(), body = std::move(body)] {
        body();
        self->endOne();
    });
}

void SuiteDocumentDownloads::cancel(const platform::UUID& docID) {
    std::shared_ptr<Run> run;
    {
        std::scoped_lock lock(lock_);
        auto found = runs_.find(docID);
        if (found == runs_.end()) return;
        run = std::move(found->second);
        // Unregistered before the stop is requested, so a later download() starts afresh instead
        // of joining this run. The count stays, since finish() still runs and gives waiting
        // callers their outcome.
        runs_.erase(found);
        fractions_.erase(docID);
    }
    // Outside the lock, because stop callbacks run on this thread and could need it.
    run->stop.request_stop();
}

void SuiteDocumentDownloads::waitUntilIdle() {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [&] { return underWay_ == 0; });
}

std::optional<double> SuiteDocumentDownloads::fraction(const platform::UUID& docID) const {
    std::scoped_lock lock(lock_);
    if (auto found = fractions_.find(docID); found != fractions_.end()) return found->second;
    return std::nullopt;
}

std::map<platform::UUID, double> SuiteDocumentDownloads::fractions() const {
    std::scoped_lock lock(lock_);
    return fractions_;
}

void SuiteDocumentDownloads::setFraction(const platform::UUID& docID, double fraction) {
    std::scoped_lock lock(lock_);
    fractions_[docID] = fraction;
}

}  // namespace suitesyncdocuments

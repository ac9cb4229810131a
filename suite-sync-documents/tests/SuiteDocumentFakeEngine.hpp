// A document sync engine for tests: records what the sync queues, withdraws
// and asks, keeps the callbacks the sync installs so that a test can fire
// them in any order, and runs only when a test says so.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "suite-sync-documents/SuiteDocumentSyncEngine.hpp"

namespace suitesyncdocuments::testing {

// Calls that change queues or ask for work are noted in public vectors and counters, while a small
// private state (container, running, pending saves) decides what the queries answer. Nothing is
// sent or fetched: a test moves the state on through setHasContainer(), confirmSave() and the
// public fields, and fires the installed callbacks through callbacks().
class FakeDocumentEngine final : public SuiteDocumentSyncEngine {
public:
    explicit FakeDocumentEngine(suitesynccore::SuiteSyncConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    // A factory that hands the sync this engine and keeps it in `made`.
    static Factory factory(std::shared_ptr<FakeDocumentEngine>& made) {
        // The lambda holds a reference to the caller's pointer, so `made` must outlive the
        // factory. A second call replaces the engine in it. The state store argument is ignored.
        return [&made](suitesynccore::SuiteSyncConfiguration configuration,
                       std::weak_ptr<suitesynccore::SyncStateStore>) {
            made = std::make_shared<FakeDocumentEngine>(std::move(configuration));
            return made;
        };
    }

    const suitesynccore::SuiteSyncConfiguration& configuration() const override {
        return configuration_;
    }
    void setCallbacks(SuiteDocumentEngineCallbacks callbacks) override {
        callbacks_ = std::move(callbacks);
    }
    void setSource(std::weak_ptr<suitesynccore::SyncRecordSource> source) override {
        source_ = std::move(source);
    }
    void setDownstream(std::weak_ptr<suitesynccore::SyncDownstreamApplying> downstream) override {
        downstream_ = std::move(downstream);
    }
    bool hasContainer() const override { return hasContainer_; }
    bool isRunning() const override { return running_; }
    std::shared_ptr<platform::cloud::Container> container() const override {
        // Both conditions are needed: a stopped engine answers null even when a test has set
        // cloudContainer.
        return running_ && hasContainer_ ? cloudContainer : nullptr;
    }
    suitesynccore::SyncActivity start() override {
        ++starts;
        // Works out the running state before choosing the answer. No container gives Unavailable;
        // a container with startsRunning false gives WaitingForAccount; otherwise the test's
        // startActivity is returned. The call is counted in each case.
        running_ = hasContainer_ && startsRunning;
        if (!hasContainer_) return suitesynccore::activity::Unavailable{};
        if (!running_) return suitesynccore::activity::WaitingForAccount{};
        return startActivity;
    }
    void stop() override { running_ = false; }
    bool isQuotaPaused() const override { return quotaPaused; }
    void retrySending() override { ++retries; }
    void enqueueSaves(const std::vector<RecordID>& recordIDs) override {
        std::scoped_lock lock(mutex_);
        for (const auto& id : recordIDs) {
            // The record keeps repeats while the pending list does not: the same identifier queued
            // twice gives two entries in `saves` and one in `pending_`, so one confirmSave()
            // settles it.
            saves.push_back(id);
            if (std::ranges::find(pending_, id) == pending_.end()) pending_.push_back(id);
        }
    }
    void enqueueDeletes(const std::vector<RecordID>& recordIDs) override {
        std::scoped_lock lock(mutex_);
        deletes.insert(deletes.end(), recordIDs.begin(), recordIDs.end());
    }
    void withdrawSaves(const std::vector<RecordID>& recordIDs) override {
        std::scoped_lock lock(mutex_);
        // Notes each identifier asked for, also those that were not pending, so a test sees the
        // request itself and not its effect.
        withdrawn.insert(withdrawn.end(), recordIDs.begin(), recordIDs.end());
        std::erase_if(pending_, [&](const RecordID& id) {
            return std::ranges::find(recordIDs, id) != recordIDs.end();
        });
    }
    bool hasPendingSave(const RecordID& recordID) const override {
        std::scoped_lock lock(mutex_);
        return std::ranges::find(pending_, recordID) != pending_.end();
    }
    void dropQueuedChanges(const RecordZoneID& zoneID) override {
        std::scoped_lock lock(mutex_);
        // Noted only; `pending_` keeps its entries, so hasPendingSave() answers as before for
        // records of that zone.
        droppedZones.push_back(zoneID);
    }
    void sendNow() override { ++sends; }
    void fetchChanges() override { ++fetches; }
    void requestFetch() override { ++fetchRequests; }
    double periodicFetchInterval() const override { return periodicInterval_; }
    void setPeriodicFetchInterval(double seconds) override { periodicInterval_ = seconds; }

    const SuiteDocumentEngineCallbacks& callbacks() const { return callbacks_; }
    void setHasContainer(bool hasContainer) { hasContainer_ = hasContainer; }
    // What a send confirmed removes from the pending saves.
    void confirmSave(const RecordID& recordID) {
        std::scoped_lock lock(mutex_);
        std::erase(pending_, recordID);
    }

    // Recorded calls, in order.
    std::vector<RecordID> saves;
    // Deletes have no pending list of their own and do not cancel a pending save of the same
    // record.
    std::vector<RecordID> deletes;
    std::vector<RecordID> withdrawn;
    std::vector<RecordZoneID> droppedZones;
    int starts = 0;
    int retries = 0;
    int fetches = 0;
    int sends = 0;
    int fetchRequests = 0;
    // Set to false to have start() answer that it waits for an account although a container
    // exists.
    bool startsRunning = true;
    // What a start that runs answers.
    suitesynccore::SyncActivity startActivity = suitesynccore::activity::Idle{};
    bool quotaPaused = false;
    // What container() answers while running (a test's cloud store).
    std::shared_ptr<platform::cloud::Container> cloudContainer;

private:
    const suitesynccore::SuiteSyncConfiguration configuration_;
    SuiteDocumentEngineCallbacks callbacks_;
    std::weak_ptr<suitesynccore::SyncRecordSource> source_;
    std::weak_ptr<suitesynccore::SyncDownstreamApplying> downstream_;
    // Guards `pending_` and the recorded vectors where the engine's methods touch them; mutable
    // because hasPendingSave() is const. Tests read the public vectors directly, without this
    // lock, so they should do so when no other thread is queuing.
    mutable std::mutex mutex_;
    std::vector<RecordID> pending_;
    bool hasContainer_ = true;
    bool running_ = false;
    double periodicInterval_ = 0;
};

}  // namespace suitesyncdocuments::testing

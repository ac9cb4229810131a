// The part of the suite sync engine that a document sync drives: its run,
// the queued saves and deletions, fetches, and the nine callbacks through
// which it reports sends. An interface so that the document sync's rules can
// be exercised against a recording engine whose callbacks a test fires;
// make() wraps the real engine. Any thread but the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Record.hpp"
#include "platform/cloud/Container.hpp"
#include "suite-sync-core/SuiteSyncConfiguration.hpp"
#include "suite-sync-core/SuiteSyncEngine.hpp"
#include "suite-sync-core/SyncActivity.hpp"
#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-core/SyncRecordSource.hpp"
#include "suite-sync-core/SyncStateStore.hpp"

namespace suitesyncdocuments {

using platform::cloud::CloudError;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;

struct SuiteDocumentEngineCallbacks {
    std::function<void(const suitesynccore::SyncActivity&)> onActivityChanged;
    std::function<void(const Record&)> onSaved;
    std::function<void(const RecordID&, const CloudError&)> onSaveFailed;
    std::function<void(const RecordID&)> onDeleted;
    std::function<void(const RecordID&, const CloudError&)> onDeleteFailed;
    std::function<void(const RecordID&)> onPayloadMissing;
    std::function<void(const RecordID&, const std::vector<std::string>&)> onFieldsStripped;
    std::function<void()> onAccountSignedOut;
    std::function<void(const RecordID&)> onQuotaExceeded;
};

class SuiteDocumentSyncEngine {
public:
    using Factory = std::function<std::shared_ptr<SuiteDocumentSyncEngine>(
        suitesynccore::SuiteSyncConfiguration configuration,
        std::weak_ptr<suitesynccore::SyncStateStore> stateStore)>;

    // The suite sync engine with this configuration, state store and services.
    static std::shared_ptr<SuiteDocumentSyncEngine> make(
        suitesynccore::SuiteSyncConfiguration configuration,
        std::weak_ptr<suitesynccore::SyncStateStore> stateStore,
        suitesynccore::SuiteSyncServices services = {});

    virtual ~SuiteDocumentSyncEngine() = default;

    virtual const suitesynccore::SuiteSyncConfiguration& configuration() const = 0;
    // Set once, before start(); called on the engine's threads.
    virtual void setCallbacks(SuiteDocumentEngineCallbacks callbacks) = 0;
    virtual void setSource(std::weak_ptr<suitesynccore::SyncRecordSource> source) = 0;
    virtual void setDownstream(std::weak_ptr<suitesynccore::SyncDownstreamApplying> downstream) = 0;

    // False when the entitlement check refused the container.
    virtual bool hasContainer() const = 0;
    virtual bool isRunning() const = 0;
    // The container of the current run; none while stopped.
    virtual std::shared_ptr<platform::cloud::Container> container() const = 0;
    // Answers the activity the start reported.
    virtual suitesynccore::SyncActivity start() = 0;
    virtual void stop() = 0;
    virtual bool isQuotaPaused() const = 0;
    virtual void retrySending() = 0;

    virtual void enqueueSaves(const std::vector<RecordID>& recordIDs) = 0;
    virtual void enqueueDeletes(const std::vector<RecordID>& recordIDs) = 0;
    virtual void withdrawSaves(const std::vector<RecordID>& recordIDs) = 0;
    virtual bool hasPendingSave(const RecordID& recordID) const = 0;
    virtual void dropQueuedChanges(const RecordZoneID& zoneID) = 0;

    // Sends what is queued now, without waiting for the engine's own turn.
    virtual void sendNow() = 0;
    virtual void fetchChanges() = 0;
    virtual void requestFetch() = 0;
    virtual double periodicFetchInterval() const = 0;
    virtual void setPeriodicFetchInterval(double seconds) = 0;
};

}  // namespace suitesyncdocuments

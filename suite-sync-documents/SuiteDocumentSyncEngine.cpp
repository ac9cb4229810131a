/*
 * Gives the document sync its own engine interface and backs it with a suite sync engine. The
 * factory at the end builds that engine, wraps it and returns the wrapper as the interface type,
 * so callers depend on nothing else. Calls then pass straight through on the caller's thread, and
 * the wrapper keeps no state besides the engine pointer. Callbacks, record source and downstream
 * are not factory parameters; they are attached afterwards through their setters.
 */
#include "suite-sync-documents/SuiteDocumentSyncEngine.hpp"

#include <utility>

#include "suite-sync-core/SuiteSyncEngine.hpp"

namespace suitesyncdocuments {

namespace {

// Forwards to the suite sync engine one to one.
class SuiteSyncEngineSlice final : public SuiteDocumentSyncEngine {
public:
    // The engine must not be null, because the methods dereference it without a check.
    explicit SuiteSyncEngineSlice(std::shared_ptr<suitesynccore::SuiteSyncEngine> engine)
        : engine_(std::move(engine)) {}

    const suitesynccore::SuiteSyncConfiguration& configuration() const override {
        return engine_->configuration();
    }
    // Replaces the whole set of handlers, not just those filled in: a field left empty overwrites
    // the handler assigned before. The assignments run one after another with no lock taken here.
    void setCallbacks(SuiteDocumentEngineCallbacks callbacks) override {
        engine_->onActivityChanged = std::move(callbacks.onActivityChanged);
        engine_->onSaved = std::move(callbacks.onSaved);
        engine_->onSaveFailed = std::move(callbacks.onSaveFailed);
        engine_->onDeleted = std::move(callbacks.onDeleted);
        engine_->onDeleteFailed = std::move(callbacks.onDeleteFailed);
        engine_->onPayloadMissing = std::move(callbacks.onPayloadMissing);
        engine_->onFieldsStripped = std::move(callbacks.onFieldsStripped);
        engine_->onAccountSignedOut = std::move(callbacks.onAccountSignedOut);
        engine_->onQuotaExceeded = std::move(callbacks.onQuotaExceeded);
    }
    // Passing a weak pointer on means this wrapper does not keep the source alive; its owner has
    // to.
    void setSource(std::weak_ptr<suitesynccore::SyncRecordSource> source) override {
        engine_->setSource(std::move(source));
    }
    void setDownstream(std::weak_ptr<suitesynccore::SyncDownstreamApplying> downstream) override {
        engine_->setDownstream(std::move(downstream));
    }
    bool hasContainer() const override { return engine_->hasContainer(); }
    bool isRunning() const override { return engine_->isRunning(); }
    // The result can be null. Fetch it once and test that pointer, since a separate hasContainer
    // call may give an answer that no longer holds.
    std::shared_ptr<platform::cloud::Container> container() const override {
        return engine_->container();
    }
    suitesynccore::SyncActivity start() override { return engine_->start(); }
    void stop() override { engine_->stop(); }
    bool isQuotaPaused() const override { return engine_->isQuotaPaused(); }
    void retrySending() override { engine_->retrySending(); }
    void enqueueSaves(const std::vector<RecordID>& recordIDs) override {
        engine_->enqueueSaves(recordIDs);
    }
    void enqueueDeletes(const std::vector<RecordID>& recordIDs) override {
        engine_->enqueueDeletes(recordIDs);
    }
    void withdrawSaves(const std::vector<RecordID>& recordIDs) override {
        engine_->withdrawSaves(recordIDs);
    }
    bool hasPendingSave(const RecordID& recordID) const override {
        return engine_->hasPendingSave(recordID);
    }
    void dropQueuedChanges(const RecordZoneID& zoneID) override {
        engine_->dropQueuedChanges(zoneID);
    }
    void sendNow() override { engine_->sendNow(); }
    void fetchChanges() override { engine_->fetchChanges(); }
    void requestFetch() override { engine_->requestFetch(); }
    double periodicFetchInterval() const override { return engine_->periodicFetchInterval(); }
    void setPeriodicFetchInterval(double seconds) override {
        engine_->setPeriodicFetchInterval(seconds);
    }

private:
    // The const fixes which engine is wrapped, not the engine's own state, so the forwarding
    // methods can still change it.
    const std::shared_ptr<suitesynccore::SuiteSyncEngine> engine_;
};

}  // namespace

// The state store is handed over as a weak pointer, so the caller must hold its own strong
// reference for as long as the store is needed.
std::shared_ptr<SuiteDocumentSyncEngine> SuiteDocumentSyncEngine::make(
    suitesynccore::SuiteSyncConfiguration configuration,
    std::weak_ptr<suitesynccore::SyncStateStore> stateStore,
    suitesynccore::SuiteSyncServices services) {
    return std::make_shared<SuiteSyncEngineSlice>(suitesynccore::SuiteSyncEngine::make(
        std::move(configuration), {}, {}, std::move(stateStore), std::move(services)));
}

}  // namespace suitesyncdocuments

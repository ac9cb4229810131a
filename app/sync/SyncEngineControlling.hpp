// What the sync core asks of the sync engines' controller: whether the private
// engine runs, its start, the folder-to-zone table and the queued record
// saves and deletions. Implementations guard their state with their own lock;
// any thread may call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/SyncDownstreamApplying.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Identifiers.hpp"
#include "platform/cloud/values/CloudError.hpp"

namespace quillmarsh {

// What the engines report of their work.
struct SyncEngineActivity {
    enum class Kind { idle, fetching, sending, stopped, failed, waitingForAccount };
    Kind kind = Kind::stopped;
    int count = 0;                         // sending: records on their way
    std::optional<platform::Date> lastSync;  // idle: the last completed exchange
    std::string text;                      // failed: the error's text

    static SyncEngineActivity idle(std::optional<platform::Date> at) { return {Kind::idle, 0, at, {}}; }
    static SyncEngineActivity sending(int n) { return {Kind::sending, n, std::nullopt, {}}; }
    static SyncEngineActivity failed(std::string text) {
        return {Kind::failed, 0, std::nullopt, std::move(text)};
    }
    static SyncEngineActivity of(Kind kind) { return {kind, 0, std::nullopt, {}}; }
    bool operator==(const SyncEngineActivity&) const = default;
};

class SyncEngineControlling {
public:
    virtual ~SyncEngineControlling() = default;

    virtual bool hasPrivateEngine() const = 0;
    // Starts the engines; `finished` runs once, on any thread, when it is over.
    virtual void start(std::function<void()> finished) = 0;

    // The record zone the folder's records go to.
    virtual std::string zoneName(const platform::UUID& folderID) const = 0;
    virtual void noteFolderZone(std::string_view zoneName, const platform::UUID& folderID) = 0;

    virtual void queueFolderSave(const platform::UUID& folderID) = 0;
    virtual void queueAssetSave(const platform::UUID& assetID, const platform::UUID& folderID) = 0;
    virtual void queueHistorySave(const platform::UUID& assetID,
                                  const platform::UUID& folderID) = 0;
    // The photo's asset, proxy and history records.
    virtual void queueDelete(const platform::UUID& assetID, const platform::UUID& folderID) = 0;

    // --- What the library sync manager asks of the engines. ---
    // The account of the program's container; blocking, never on the main thread.
    virtual platform::cloud::AccountStatus accountStatus() {
        return platform::cloud::AccountStatus::couldNotDetermine;
    }
    // Called on any thread with each report of the engines.
    virtual void setOnActivity(std::function<void(const SyncEngineActivity&)>) {}
    // Stops the engines and forgets their retry memos.
    virtual void stop() {}
    // Drops the record changes the engines hold for the zone.
    virtual void dropPendingChanges(std::string_view /*zoneName*/) {}
    // Folder ID to zone name for the folders outside the main library zone.
    virtual void setFolderZoneNames(std::map<platform::UUID, std::string>) {}
    // False until a table was handed over (and again once an account change
    // forgot it): the zones answered meanwhile are guesses. One that keeps no
    // table answers true.
    virtual bool knowsFolderZones() const { return true; }
    // Asks the engines to look for changes on the server (no push here).
    virtual void pollForChanges() {}
    virtual void fetchChangesNow() {}

    // --- Proxies, the engines' send state and their results. ---
    virtual void queueProxySave(const platform::UUID&, const platform::UUID&) {}
    // Record saves and deletions the engines hold and have not yet sent.
    virtual int pendingSaveCount() const { return 0; }
    // When the engines last sent, and a retry date the server asked for.
    struct SendState {
        platform::Date lastSendEventAt;
        std::optional<platform::Date> retryNotBefore;
    };
    virtual SendState sendState() const { return {}; }
    // Asks each engine, private first, to send what it holds; `finished` runs
    // once, on any thread.
    virtual void sendChanges(std::function<void()> finished) { finished(); }

    // What the engines report, each on the engines' own threads.
    struct Callbacks {
        std::function<void(const platform::UUID&, const std::optional<std::string>&)> assetSaved;
        std::function<void(const platform::UUID&, const platform::cloud::CloudError&)>
            assetSaveFailed;
        std::function<void(const platform::UUID&)> folderSaved;
        std::function<void(const std::vector<platform::UUID>&, int)> uploadVerificationFinished;
        std::function<void(const platform::UUID&)> proxySaved;
        std::function<void(const platform::UUID&, const platform::cloud::CloudError&)>
            proxySaveFailed;
        std::function<void(const platform::UUID&)> payloadMissing;
        std::function<void()> accountSignedOut;
    };
    virtual void setCallbacks(Callbacks) {}
    // Where fetched changes go; held weakly, set once before the first start.
    virtual void setDownstream(std::weak_ptr<SyncDownstreamApplying>) {}
};

}  // namespace quillmarsh

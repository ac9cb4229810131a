// Feeds the Zelko collection store from the cloud: once per process a pass
// that reads every "BTCollection" record of the main library zone and the
// Zelko library zones and reconciles the store with it, and then the library
// engine's fetched and deleted records. The pass runs on its own utility
// queue, after the thumbnail work is quiet (polled once a second on the
// clock); the feed runs on the engine's thread. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/siblings/LibraryRecordFeed.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/cloud/Database.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

class ZelkoCollectionSync final : public LibraryRecordFeed {
public:
    struct Services {
        // The private database of the program's container (kept open by
        // the function); null when the container cannot be opened.
        std::function<platform::cloud::Database*()> privateDatabase;
        // True when thumbnail work and the image cache are quiet.
        std::function<bool()> pipelineIsQuiet;
    };

    ZelkoCollectionSync(ZelkoCollectionStore& store, platform::Entitlements entitlements,
                        Services services,
                        platform::DispatchQueue queue =
                            platform::DispatchQueue("ZelkoCollectionSync", platform::QoS::utility));

    // SharedInstance<ZelkoCollectionSync>: the shared store, this build's
    // entitlements, the signed-in account's container.
    static ZelkoCollectionSync& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<ZelkoCollectionSync> makeSharedInstance();

    // The program's quiet test: the shared thumbnail scheduler opens no
    // folder and the shared image cache holds no queued work for the
    // viewer's image.
    static bool thumbnailWorkIsQuiet();

    // Launches the start-up pass once per process; returns at once. Nothing
    // happens, silently, without the container entitlement or database.
    void start();

    // The pass itself, on the calling thread (the queue runs it after the wait).
    void runStartupQuery(platform::cloud::Database& database);
    // The main library zone, then each Zelko library zone once.
    platform::cloud::Result<std::vector<platform::cloud::RecordZoneID>> zonesToQuery(
        platform::cloud::Database& database);

    // The log lines of a failed pass: "none" alone for code 11, else the
    // failure and at most one hint.
    static std::vector<std::string> failureLines(const platform::cloud::CloudError& error);

    void applyFetched(const std::vector<platform::cloud::Record>& records) override;
    void applyDeleted(const std::vector<platform::cloud::RecordID>& recordIDs) override;

private:
    void waitThenRun(platform::cloud::Database* database);

    ZelkoCollectionStore& store_;
    const platform::Entitlements entitlements_;
    Services services_;
    platform::DispatchQueue queue_;
    std::mutex lock_;
    bool started_ = false;  // lock_
};

}  // namespace quillmarsh

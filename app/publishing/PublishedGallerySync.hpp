// Keeps the list of public web galleries the same on the user's computers:
// one "BTPublishedGallery" record per gallery in the library zone of the
// private database. At start the records are read once and merged into the
// list; local changes of public web galleries are saved as records and local
// removals (of any kind) delete them; records fetched or deleted by library
// sync on other computers are merged into or removed from the list. Nothing
// here reaches the user interface. start() and mirror() on the main thread;
// the cloud calls run on the sync's own queue; the apply calls on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/cloud/Database.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

class PublishedGallerySync {
public:
    struct Services {
        // The private database of the program's container, kept open by the
        // function; null when it cannot be opened.
        std::function<platform::cloud::Database*()> privateDatabase;
        // This installation's device identifier; empty when unknown.
        std::function<std::string()> deviceID;
    };

    static PublishedGallerySync& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<PublishedGallerySync> makeSharedInstance();

    PublishedGallerySync(PublishedGalleryStore& store, platform::Entitlements entitlements,
                         Services services, platform::DispatchQueue queue);

    // Once: installs the store's cloud mirror and reads the records. Without
    // the container's entitlement or database nothing starts, and a later
    // call tries again.
    void start();
    bool isStarted() const { return started_; }
    // A change of the store: public web galleries saved, removals of every
    // kind deleted.
    void mirror(const PublishedGalleryStore::Change& change);
    // Records fetched by library sync (of any type); gallery records merge.
    void applyFetchedRecords(const std::vector<platform::cloud::Record>& records);
    void applyDeletedRecordIDs(const std::vector<platform::cloud::RecordID>& ids);

    // The entry a gallery record stands for; none when its link is no address.
    static std::optional<PublishedGalleryEntry> entry(const BTPublishedGalleryRecord& record);
    static BTPublishedGalleryRecord record(const PublishedGalleryEntry& entry,
                                           std::string publisherDeviceID);
    // The query failed because record names cannot be queried in this schema.
    static bool isMissingIndexError(const platform::cloud::CloudError& error);
    static platform::cloud::RecordZoneID libraryZone();

private:
    platform::cloud::Database* database() const;
    void loadInitialList(platform::cloud::Database& database);
    void pushEntry(const PublishedGalleryEntry& entry, platform::cloud::Database& database);
    void pushRemoval(const platform::cloud::RecordID& id, platform::cloud::Database& database,
                     PublishedGalleryStore::RemovalReason reason);

    PublishedGalleryStore& store_;
    const platform::Entitlements entitlements_;
    const Services services_;
    platform::DispatchQueue queue_;
    bool started_ = false;  // main thread
};

}  // namespace quillmarsh

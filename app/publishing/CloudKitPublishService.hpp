// The one service that puts galleries online and takes them down again: a
// selection checked for explicit content, exported and uploaded as a gallery
// record with one photo record per photo, either into a private zone of its
// own with a zone-wide share, or into the public database for the web page.
// Uploads go in small atomic requests, transient failures are retried on the
// clock, and a failed or cancelled publish deletes what it had saved. Also
// the account check, the link access and invitations of shared galleries.
//
// Every operation returns at once; its work runs as a block on a global
// queue (cloud calls block) and its callbacks arrive on the main queue. One
// publish runs at a time; unpublishing and the share operations run beside
// it. Cancelling stops the publish and every record request in flight, an
// unpublish's deletions among them, and refuses new requests until the
// publish has ended.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/PublishDestination.hpp"
#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishExporter.hpp"
#include "app/publishing/PublishLinkAccess.hpp"
#include "app/publishing/PublishPhase.hpp"
#include "app/publishing/PublishSizeOption.hpp"
#include "app/publishing/PublishShareOperations.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "app/publishing/RepublishResult.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/Database.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "platform/cloud/values/Record.hpp"

namespace platform::cloud {
class Container;
}

namespace quillmarsh {

struct CloudKitPublishServicePorts {
    // The program's container; none when the cloud cannot be used.
    std::function<std::shared_ptr<platform::cloud::Container>()> container;
    // The explicit-content check; blocks, never on the main thread.
    std::function<PublishContentReport(const std::vector<platform::URL>&, bool remember)>
        checkContent;
    std::function<std::shared_ptr<PublishExporter>()> makeExporter;
    // The photo's asset identifier as text; none without one.
    std::function<std::optional<std::string>(const platform::URL&)> assetID;
    // The web page of a public gallery; why there is none when the gallery
    // address was refused.
    std::function<std::expected<platform::URL, std::string>(const std::string& galleryID)> webLink;
    // Waits `seconds` of the container's clock; false when `stop` fired first.
    std::function<bool(double seconds, std::stop_token stop)> sleep;
    std::function<void(const std::string&)> log;
    // The list of published galleries; read on the main thread.
    std::function<std::vector<PublishedGalleryEntry>()> galleries;
    // The private folder under which conversions make their work folders.
    std::function<std::filesystem::path()> workParent;
    // Where the blocking work runs.
    platform::DispatchQueue work = platform::DispatchQueue::global(platform::QoS::userInitiated);

    // The program's container, the shared content gate with its memo, the
    // live exporter, the edit history's asset identifiers, the settings' web address,
    // the container's clock, the program log, the shared list of galleries
    // and the exporter's private folder.
    static CloudKitPublishServicePorts standard();
    // The photo's asset identifier as its edit history knows it (the synced
    // library's, else its sidecar's), as text; none without one. May read the disk.
    static std::optional<std::string> photoAssetID(const platform::URL& url);
};

class CloudKitPublishService final : public PublishShareOperations {
public:
    using Record = platform::cloud::Record;
    using RecordID = platform::cloud::RecordID;
    using CloudError = platform::cloud::CloudError;
    // An error as a cloud call or a step of the service gave it, before mapping.
    using Failure = std::variant<CloudError, PublishError>;
    template <class T>
    using Outcome = std::expected<T, Failure>;

    using Progress = std::function<void(std::size_t index, const PublishPhase&)>;
    using PublishCompletion =
        std::function<void(std::expected<PublishedGalleryEntry, PublishError>)>;
    using VoidCompletion = PublishShareOperations::VoidCompletion;
    using PhaseProgress = std::function<void(const PublishPhase&)>;
    using CountCompletion = std::function<void(std::expected<int, PublishError>)>;

    struct ModifyResult {
        std::vector<Record> savedRecords;
        std::vector<RecordID> completedIDs;
    };

    static constexpr std::size_t firstChunkSize = 5;
    static constexpr int maxRetries = 3;
    static constexpr double defaultRetryDelay = 2.0;
    static constexpr double longestRetryDelay = 30.0;
    static constexpr std::size_t publicDeletionChunk = 400;
    static constexpr double readbackDelay = 3.0;
    static constexpr std::size_t legacyFetchBatch = 10;

    explicit CloudKitPublishService(CloudKitPublishServicePorts ports);
    CloudKitPublishService(const CloudKitPublishService&) = delete;
    CloudKitPublishService& operator=(const CloudKitPublishService&) = delete;
    ~CloudKitPublishService();

    // Made on first use over the standard ports, never destroyed.
    static CloudKitPublishService& shared();

    // Publishes the photos in their order; `progress` reports each photo by
    // its index in `urls`. Refused at once (busy) while another publish runs.
    void publish(std::string title, std::vector<platform::URL> urls, PublishSizeOption size,
                 PublishLinkAccess linkAccess, PublishDestination destination, Progress progress,
                 PublishCompletion completion);
    // Stops the running publish, which then fails as cancelled and deletes
    // what it had saved, and every record request in flight (an unpublish's
    // deletions fail as cancelled too); nothing when nothing runs.
    void cancel();
    bool isPublishing() const;

    // Deletes a shared gallery's zone, or a web gallery's records (the gallery
    // first, then its photos 400 at a time); what is already gone counts as
    // deleted. The list of galleries is the caller's.
    void unpublish(PublishedGalleryEntry entry, VoidCompletion completion) override;

    void checkAccount(VoidCompletion completion);
    // The entry with its new access on success.
    void setLinkAccess(PublishLinkAccess access, PublishedGalleryEntry entry,
                       PublishCompletion completion) override;
    // By e-mail address (with an "@") or phone number; answers the invitee's name.
    void invite(std::string address, PublishedGalleryEntry entry,
                InviteCompletion completion) override;

    // Sends the photo again, rendered anew, to every listed public web
    // gallery that holds it at its path: the renditions (and, unless the
    // gallery publishes originals, the main image) of its records, and the
    // cover when it is a gallery's first photo. Answers how many records
    // changed; a gallery already taken down is skipped. Never touches the
    // list, takes no publishing slot and is not stopped by cancel().
    void republishPhoto(platform::URL imageURL, PhaseProgress progress,
                        CountCompletion completion);

    // Turns a legacy web gallery into a cloud share open to anyone with the
    // link: its photos downloaded, checked, uploaded into a new zone with a
    // share, then the public copy removed (or why it stayed). Takes the
    // publishing slot; cancel() stops it and deletes the new zone.
    void republishAsShare(PublishedGalleryEntry entry, TextProgress progress,
                          RepublishCompletion completion) override;

    static PublishError mapError(const Failure& failure);
    // What a photo's row says when its record failed with `error`; none when
    // it failed only because another record of the request did.
    static std::optional<std::string> perRecordMessage(const RecordID& id, const CloudError& error);
    static std::string describe(const Failure& failure);

private:
    struct Run;
    struct PublishJob;
    struct PhotoUpdateTarget;
    struct LegacyPhoto;

    void onMain(std::function<void()> block) const;
    void log(const std::string& line) const;
    void release();
    // Ends the run in the publishing slot: a failure rolls back what it
    // saved, the slot is freed, and the completion gets the mapped outcome.
    template <class T>
    void endSlot(PublishJob& job, Outcome<T> result,
                 std::function<void(std::expected<T, PublishError>)> completion);

    Outcome<ModifyResult> runModify(platform::cloud::Database& database, Run& run,
                                    std::vector<Record> saving, std::vector<RecordID> deleting,
                                    std::function<void(const RecordID&, double)> progress = {});
    // Runs `operation`, retrying what maps to a network error at most three
    // times after the server's delay (or 2 s; none above 30 s), each retry
    // logged after `label`.
    template <class T>
    Outcome<T> withTransientRetry(std::string_view label, Run& run,
                                  const std::function<Outcome<T>()>& operation);
    Outcome<ModifyResult> runOnce(platform::cloud::Database& database, Run& run,
                                  const std::vector<Record>& saving,
                                  const std::vector<RecordID>& deleting,
                                  const std::function<void(const RecordID&, double)>& progress);
    Outcome<std::vector<std::string>> uploadPhotos(
        platform::cloud::Database& database, PublishJob& job, const std::vector<Record>& records,
        const std::vector<std::pair<std::string, std::size_t>>& indexes, bool publicWeb);

    Outcome<void> checkAccountStatus(platform::cloud::Container& container, Run& run);
    // Every photo verified, else refused with the count of the others.
    Outcome<void> checkAll(const std::vector<platform::URL>& urls, bool remember);
    static std::vector<PublishExporter::Result> exportNow(PublishExporter& exporter,
                                                          std::vector<platform::URL> urls,
                                                          PublishSizeOption size,
                                                          PublishExporter::PhotoProgress progress);
    Outcome<std::vector<std::pair<std::size_t, PublishExporter::Output>>> prepare(PublishJob& job);
    Outcome<platform::cloud::RecordZoneID> createZone(platform::cloud::Database& database,
                                                      Run& run, const std::string& galleryID);
    // The gallery record alone, then its photos in requests.
    Outcome<std::vector<std::string>> uploadGallery(platform::cloud::Database& database,
                                                    PublishJob& job,
                                                    const librarykit::GalleryRecordSet& set,
                                                    bool publicWeb);
    static PublishedGalleryEntry publishedEntry(const PublishJob& job, const std::string& galleryID,
                                                const std::vector<std::string>& names,
                                                platform::Date createdAt, platform::URL link,
                                                PublishedGalleryKind kind);
    Outcome<PublishedGalleryEntry> publishShare(PublishJob& job);
    Outcome<PublishedGalleryEntry> publishWeb(PublishJob& job);
    Outcome<platform::URL> createShare(platform::cloud::Container& container, PublishJob& job,
                                       const platform::cloud::RecordZoneID& zone,
                                       const Record& share);
    void rollbackZone(platform::cloud::Container& container, const std::string& reason);
    void rollbackPublicRecords(platform::cloud::Container& container, const std::string& reason);
    void checkPublicReadback(std::shared_ptr<platform::cloud::Container> container,
                             const RecordID& id);

    Outcome<void> removeShareZone(platform::cloud::Container& container,
                                  const PublishedGalleryEntry& entry);
    Outcome<void> removePublicRecords(platform::cloud::Container& container, Run& run,
                                      const PublishedGalleryEntry& entry);
    Outcome<Record> share(platform::cloud::Container& container,
                          const PublishedGalleryEntry& entry);

    Outcome<int> republishTargets(const platform::URL& imageURL,
                                  const std::vector<PhotoUpdateTarget>& targets,
                                  const PhaseProgress& progress);
    Outcome<void> updatePublishedPhoto(platform::cloud::Database& database, Run& run,
                                       const PhotoUpdateTarget& target,
                                       const PublishExporter::Output& output);
    using Say = std::function<void(const std::string&)>;
    Outcome<RepublishResult> convert(PublishJob& job, const PublishedGalleryEntry& entry,
                                     const Say& say);
    std::optional<LegacyPhoto> takeOver(const Record& record, const std::filesystem::path& folder,
                                        std::size_t position) const;

    CloudKitPublishServicePorts ports_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::mutex lock_;
    std::shared_ptr<Run> publishRun_;  // the publishing slot
    // Raised by cancel() while something runs; no record request starts
    // while it is up. Lowered when a publish starts and when its slot ends.
    bool cancelRequested_ = false;
    // The record requests running now, whichever operation started them.
    std::vector<std::shared_ptr<std::stop_source>> inFlightOperations_;
    std::optional<platform::cloud::RecordZoneID> savedZoneID_;
    std::vector<RecordID> savedPublicRecordIDs_;
    std::shared_ptr<PublishExporter> exporter_;
};

}  // namespace quillmarsh

// The downstream end of the library sync: routes every fetched record to the
// service that owns its type, merges received edit histories, adopts received
// search words, hands received sidecars to the sidecar pass, and forgets
// deleted folders and photos in the sync store (never their files). The
// entries run on the caller's thread and never wait; the own-library work
// runs on the serial queue "com.brambleton.sync.applier", in submission
// order, holding the applier weakly. Made by make(); any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/search/SearchRecords.hpp"
#include "app/sync/ParticipantEdits.hpp"
#include "app/sync/SyncDownstreamApplying.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTAssetSearchFields.hpp"
#include "library-kit/BTHistoryVersion.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"

namespace quillmarsh {

class IncomingSidecar;
class SyncStore;
class XMPSidecarManager;

class XMPSyncApplier final : public SyncDownstreamApplying,
                             public std::enable_shared_from_this<XMPSyncApplier> {
public:
    using Record = platform::cloud::Record;
    using RecordID = platform::cloud::RecordID;
    using Scope = platform::cloud::DatabaseScope;
    using SearchFieldList = std::vector<std::pair<std::string, librarykit::BTAssetSearchFields>>;

    // One received photo sidecar of a "BTAsset" record.
    struct Incoming {
        platform::UUID assetID;
        std::string macRootPath;
        std::string relativePath;
        std::string fingerprint;
        std::optional<std::string> changeTag;
        std::optional<std::string> writerDevice;
        std::string zoneName;
        std::optional<std::string> modifiedBy;
        std::string xml;  // the inline packet; empty when it travels as xmpAsset or is absent
        // The packet's file, read on the applier's queue and only within the
        // packet size bound.
        std::optional<platform::cloud::Asset> xmpAsset;
    };

    // The search fields another device computed for one photo.
    struct SearchWords {
        platform::UUID assetID;
        std::string macRootPath;
        std::string relativePath;
        std::string fingerprint;
        librarykit::BTAssetSearchFields fields;
    };

    // The result of applying one Incoming.
    struct Wrote {
        platform::URL imageURL;
        std::int64_t rating = 0;
        std::optional<platform::UUID> assetID;
        std::optional<platform::URL> conflict;
    };
    struct KeptLocal {
        std::string name;
        std::optional<platform::URL> conflict;
    };
    struct Skipped {
        std::string reason;
    };
    struct Failed {
        std::string reason;
    };
    struct Identical {};
    using Outcome = std::variant<Wrote, KeptLocal, Skipped, Failed, Identical>;

    // Where a received record says its photo is; a zone name only for sidecars.
    struct Location {
        platform::UUID assetID;
        std::string macRootPath;
        std::string relativePath;
        std::string fingerprint;
        std::optional<std::string> zoneName;
    };
    struct Located {
        platform::URL imageURL;
        std::optional<librarykit::BTSyncStoreLite::AssetRow> row;
    };

    // The other subsystems' intakes; an unset one is a service that is not
    // there. Those above run on the caller's thread, those below on the
    // applier's queue.
    struct Services {
        // Shared folders: the IDs of the records it takes over from a private
        // batch; building an incoming batch and applying it; deletions.
        std::function<std::unordered_set<RecordID>(const std::vector<Record>&)> sharedFolderClaims;
        std::function<void(const std::vector<Record>&)> sharedFolderApply;
        std::function<void(const std::vector<RecordID>&)> sharedFolderDeletions;
        // The published-gallery list, the collection store's feed and the
        // originals exchange, each picking its own record types.
        std::function<void(const std::vector<Record>&)> galleryIntake;
        std::function<void(const std::vector<RecordID>&)> galleryDeletions;
        std::function<void(const std::vector<Record>&)> collectionIntake;
        std::function<void(const std::vector<RecordID>&)> collectionDeletions;
        std::function<void(const std::vector<Record>&, Scope)> originalsIntake;
        std::function<void(const std::vector<RecordID>&)> originalsDeletions;

        // Writes received history versions; whether one was new.
        std::function<bool(const std::vector<librarykit::BTHistoryVersion>&, const platform::UUID&)>
            mergeHistory;
        std::function<void(const platform::URL&)> refreshHistoryThumbnails;
        // Imports located search fields: photos that took the tags, photos
        // that took a person's name.
        std::function<RemoteWriteCount(const SearchFieldList&)> adoptSearchFields;
        // After a received sidecar was written: the image cache refreshes
        // the image's levels.
        std::function<void(const platform::URL&)> refreshImage;
        // Whether an image is open in a RAW editor window.
        std::function<bool(const platform::URL&)> isOpenInEditor;
        // The edit history and the shared folders' people and activity log.
        ParticipantEdits::Ports participants;

        // The edit history, the search index, the image cache and the RAW
        // editors of this program, no other service.
        static Services program();
    };

    static std::shared_ptr<XMPSyncApplier> make(SyncStore& store,
                                                Services services = Services::program());
    ~XMPSyncApplier() override;
    XMPSyncApplier(const XMPSyncApplier&) = delete;
    XMPSyncApplier& operator=(const XMPSyncApplier&) = delete;

    void applyModifications(const std::vector<Record>& records, Scope scope) override;
    void applyDeletions(const std::vector<RecordID>& recordIDs, Scope scope) override;

    // The sidecar pass over one fetched batch, on work(): each record
    // decided, counted and logged, then the written images refreshed.
    void applyIncoming(const std::vector<Incoming>& incoming, Scope scope);
    // One received sidecar on this computer, decided on the store's queue.
    Outcome apply(const Incoming& incoming);

    // None for another record type or a record that does not read as a photo.
    static std::optional<Incoming> incoming(const Record& record);
    // Whether a deletion from `zoneName` applies to the item of `folderID`:
    // not when the folder now lives in another zone.
    bool deletionApplies(const std::optional<std::string>& zoneName,
                         const std::optional<platform::UUID>& folderID);
    // The photo on this computer: by the asset's row, by the writer's place
    // (only with the record's content), by fingerprint; the first existing
    // file wins. Remote paths that could leave their root are refused.
    std::optional<Located> locate(const Location& location);
    std::optional<librarykit::BTSyncStoreLite::AssetRow> assetRow(const platform::URL& imageURL);

    // The reset tombstones of the shared ResetTombstones.
    static void recordResetTombstone(const platform::URL& imageURL);
    static std::optional<platform::Date> resetTombstone(const platform::URL& imageURL);
    static void clearResetTombstone(const platform::URL& imageURL);

    // Whether a record or ID is left out: the suite's documents and Zelko
    // library zones of other owners.
    static bool isExcludedZone(const platform::cloud::RecordZoneID& zone);
    static bool isExcluded(const Record& record);

    std::function<void(const platform::UUID&)> onNeedsUpload;  // set once, right after make()
    const platform::DispatchQueue& work() const { return work_; }

private:
    XMPSyncApplier(SyncStore& store, Services services);

    static Incoming incoming(const Record& record, librarykit::BTAssetRecord asset);
    void submit(std::function<void(XMPSyncApplier&)> body);

    void mergeHistories(
        const std::vector<std::pair<platform::UUID, std::vector<librarykit::BTHistoryVersion>>>&);
    void adoptSearchWords(const std::vector<SearchWords>& words);
    void forgetDeleted(const std::vector<platform::UUID>& assetIDs,
                       const std::map<std::string, std::string>& zones,
                       const std::vector<platform::UUID>& folderIDs);
    bool candidateCounts(const std::filesystem::path& file,
                         const std::optional<std::string>& zoneName);

    SyncStore& store_;
    const Services services_;
    std::unique_ptr<XMPSidecarManager> sidecarManager_;
    std::unique_ptr<IncomingSidecar> sidecars_;
    platform::DispatchQueue work_;
};

}  // namespace quillmarsh

// The exchange's tests: devices of alice, bob and carol on one cloud store
// behind a fault injector, each with its own sync store, mirrored folders,
// staging folder, inbox and log. Time comes from the test clock the store
// shares; queues are drained by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/originals/OriginalExchangeService.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTFingerprint.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {

namespace exchangecloud = platform::cloud;
using ExchangeLite = librarykit::BTSyncStoreLite;
using ExchangeState = librarykit::BTOriginalRequestState;

// Missing parent folders are created first because an output stream does not make them. An
// existing file is replaced, and binary mode keeps the bytes as given. The temporary stream closes
// at the end of its statement, so the content is in the file when the call returns.
inline void exchangeWrite(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string instead of throwing, so a comparison with
// expected bytes simply fails.
inline std::string exchangeRead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One computer: a signed-in container, its sync store and mirrored folders.
struct ExchangeDevice {
    std::string user;
    // Root of everything the device keeps on disk: the sync store, the staging folder, the synced
    // folders of addPhoto and the mirrored ones under Shared/Trip.
    std::filesystem::path home;
    std::shared_ptr<exchangecloud::Container> container;
    // Each device has its own injector, so a fault rule or a recorded call concerns this computer
    // alone even when another one shares the account.
    std::shared_ptr<exchangecloud::testing::FaultInjectingTransport> injector;
    std::unique_ptr<SyncStore> store;
    platform::UUID deviceID;
    // The install port runs its block here, which lets a test exercise the hop from the service's
    // queues to a separate catalogue queue.
    platform::DispatchQueue catalogueQueue{"test.exchange.catalogue"};
    // Guards the fields marked with its name. It is not recursive, so code that already holds it
    // must touch those fields directly and not go through log(), readOn() or the ports that lock.
    std::mutex lock;
    std::vector<SharedFolderEntry> mirrored;  // lock
    std::vector<std::string> lines;           // lock
    std::shared_ptr<OriginalRequestInbox> inbox = std::make_shared<OriginalRequestInbox>();
    std::shared_ptr<OriginalExchangeService> service;
    // Read each time the service asks for its container, so setting it to false takes the cloud
    // away in the middle of a test.
    bool withContainer = true;
    std::set<std::string> queues;  // lock: the labels of the queues the store was read on

    bool readOn(const std::string& label) {
        std::lock_guard guard(lock);
        return queues.contains(label);
    }

    // Returns a copy made under the lock, so callers can walk the lines while the service keeps
    // logging.
    std::vector<std::string> log() {
        std::lock_guard guard(lock);
        return lines;
    }
    // Lines holding `text`.
    long logged(const std::string& text) {
        // Counts lines and not occurrences: a line that holds the text twice adds one. The match
        // is by substring, so a short text can match several different messages.
        auto all = log();
        return std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    exchangecloud::Database& privateDB() { return container->privateCloudDatabase(); }
    exchangecloud::Database& sharedDB() { return container->sharedCloudDatabase(); }
};

// Each test runs once per storage backend. All devices of a test share cloudStore, and what makes
// two of them one account is the user name given to device().
class OriginalExchangeTest : public ::testing::TestWithParam<exchangecloud::testing::Backend> {
protected:
    using Service = OriginalExchangeService;
    using RecordZoneID = exchangecloud::RecordZoneID;
    using RecordID = exchangecloud::RecordID;

    void SetUp() override {
        // The time member is constructed before SetUp runs, so the shared clock is expected to be
        // the test clock by now. The backend gets the same one, which keeps record dates and the
        // service's dates in step.
        auto clock =
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer());
        ASSERT_TRUE(clock);
        auto made = exchangecloud::testing::BackendFixture::make(GetParam(), clock);
        if (!made) {
            const char* ci = std::getenv("CI");
            // A backend that cannot be made skips the test only for PostgreSQL, with QM_TEST_PG
            // unset and CI not exactly "true". With CI=1 it still skips; with CI=true, or for
            // SQLite, it fails.
            if (GetParam() == exchangecloud::testing::Backend::postgresql &&
                !std::getenv("QM_TEST_PG") && !(ci && std::string(ci) == "true"))
                GTEST_SKIP() << made.error().description;
            FAIL() << made.error().description;
        }
        cloudStore = std::move(*made);
    }
    void TearDown() override {
        // The port closures hold references to the devices, so queued work has to finish before
        // the devices are destroyed.
        time.runUntilIdle();
        devices.clear();
    }

    // Every call adds a computer. Calling it twice with "alice" gives two devices of one account
    // with separate stores and folders. The returned reference stays valid as more devices are
    // added, because the vector holds pointers and only those move.
    ExchangeDevice& device(const std::string& user) {
        auto& d = *devices.emplace_back(std::make_unique<ExchangeDevice>());
        d.user = user;
        d.home = platform::testing::makeScratchFolder("exchange-" + user);
        // The callback wraps the transport the container would use and keeps the wrapper in
        // d.injector, so tests can add rules to it and read its calls later.
        d.container =
            cloudStore->container(user, exchangecloud::Environment::development, [&d](auto inner) {
                d.injector =
                    std::make_shared<exchangecloud::testing::FaultInjectingTransport>(inner);
                return d.injector;
            });
        d.store =
            std::make_unique<SyncStore>(d.home / "sync", ExchangeLite::Environment::development);
        // Taken from the store, which is also where the deviceUUID port reads it, so tests can
        // compare it with the device ID in a request record.
        d.deviceID = *d.store->deviceUUID();
        // Comes last because ports() takes the store's raw pointer, the user name and the home
        // path at the moment it is called.
        d.service = std::make_shared<Service>(ports(d), d.inbox);
        return d;
    }

    // Connects the service to this device. Library lookups go to the sync store, lookups of
    // mirrored folders go to d.mirrored under the lock, and most closures borrow the device or its
    // store, so both must outlive any work the service has queued.
    OriginalExchangePorts ports(ExchangeDevice& d) {
        OriginalExchangePorts p;
        p.container = [&d]() { return d.withContainer ? d.container : nullptr; };
        SyncStore* store = d.store.get();
        p.deviceUUID = [store]() -> std::optional<platform::UUID> {
            auto id = store->deviceUUID();
            return id ? std::optional(*id) : std::nullopt;
        };
        p.asset = [store, &d](const platform::UUID& id) -> std::optional<ExchangeLite::AssetRow> {
            // Notes the queue this lookup runs on, for readOn(). The guard ends with this block,
            // so the store is read without holding the lock.
            if (const char* label = platform::DispatchQueue::currentLabel()) {
                std::lock_guard guard(d.lock);
                d.queues.insert(label);
            }
            auto row = store->asset(id);
            // There are two layers here: whether the read worked, and whether it found a row. A
            // failed read and a missing row both reach the service as no value.
            return row ? *row : std::nullopt;
        };
        p.assetInFolder = [store](
                              const std::string& folder,
                              const std::string& name) -> std::optional<ExchangeLite::AssetRow> {
            auto row = store->perform([&](ExchangeLite& lite) { return lite.asset(folder, name); });
            return row ? *row : std::nullopt;
        };
        p.folderAt = [store](const std::string& path) -> std::optional<ExchangeLite::FolderRow> {
            auto row = store->folder(std::string_view(path));
            return row ? *row : std::nullopt;
        };
        p.folderWithID =
            [store](const platform::UUID& id) -> std::optional<ExchangeLite::FolderRow> {
            auto row = store->folder(id);
            return row ? *row : std::nullopt;
        };
        // A failed read is passed on as an empty list, the same as a zone without folders.
        p.foldersInZone = [store](const std::string& zone) {
            auto rows = store->folders(std::string_view(zone));
            return rows ? *rows : std::vector<ExchangeLite::FolderRow>{};
        };
        p.folderZoneNames = [store] {
            auto names = store->zoneNamesByFolderID();
            return names ? *names : std::map<platform::UUID, std::string>{};
        };
        p.mirroredEntryContaining =
            [&d](const platform::URL& url) -> std::optional<SharedFolderEntry> {
            std::lock_guard guard(d.lock);
            // The added slash keeps the match on folder boundaries: ".../Shared/Trip" contains
            // ".../Shared/Trip/a.jpg" but not ".../Shared/Trip 2/a.jpg", and not the folder
            // itself.
            for (const auto& entry : d.mirrored)
                if (url.path().starts_with(entry.localURL.path() + "/")) return entry;
            return std::nullopt;
        };
        p.mirroredEntryHolding =
            [&d](const platform::UUID& id) -> std::optional<SharedFolderEntry> {
            std::lock_guard guard(d.lock);
            // Entries are keyed by the upper-case text of the UUID, so the ID has to be converted
            // the same way as in mirror() or nothing is found.
            for (const auto& entry : d.mirrored)
                if (entry.assets.contains(librarykit::uppercaseUUIDString(id))) return entry;
            return std::nullopt;
        };
        // Goes the other way, from a path to an ID, by rebuilding each photo's full path from its
        // folder and local name. It compares with localName, the name on disk, and not with
        // fileName.
        p.mirroredAssetID = [&d](const platform::URL& url) -> std::optional<platform::UUID> {
            std::lock_guard guard(d.lock);
            for (const auto& entry : d.mirrored)
                for (const auto& [id, photo] : entry.assets)
                    if (entry.localURL.path() + "/" + photo.localName == url.path())
                        return platform::UUID::parse(id);
            return std::nullopt;
        };
        p.mirroredDisplayName = [&d](const std::string& zone) -> std::optional<std::string> {
            std::lock_guard guard(d.lock);
            for (const auto& entry : d.mirrored)
                if (entry.zoneName == zone) return entry.displayName;
            return std::nullopt;
        };
        // The catalogue's install, on its own queue: the file copied over the
        // preview and the photo marked as holding its original.
        p.installMirroredOriginal = [&d](
                                        const platform::UUID& id,
                                        const platform::URL& from) -> std::optional<platform::URL> {
            std::optional<platform::URL> installed;
            // The caller waits until the block has run. The block takes the device lock, so
            // calling this port while holding that lock would never return.
            d.catalogueQueue.sync([&] {
                std::lock_guard guard(d.lock);
                for (auto& entry : d.mirrored) {
                    auto photo = entry.assets.find(librarykit::uppercaseUUIDString(id));
                    if (photo == entry.assets.end()) continue;
                    const auto target =
                        std::filesystem::path(entry.localURL.path()) / photo->second.localName;
                    // When the copy fails the result stays empty and the photo keeps its old
                    // source, so it is not taken for an original.
                    if (!installFileAtomically(from.path(), target)) return;
                    photo->second.localSource = "original";
                    installed = platform::URL::fileURL(target.string());
                    // Appended directly because the lock is already held; the log port would try
                    // to take it a second time.
                    d.lines.push_back("catalogue: " + photo->second.fileName);
                    return;
                }
            });
            return installed;
        };
        p.installFile =
            [](const std::filesystem::path& from, const std::filesystem::path& root,
               const std::filesystem::path& relative) -> std::expected<void, std::string> {
            auto done = installFileAtomically(from, root, relative);
            if (!done) return std::unexpected(done.error().description());
            return {};
        };
        // Built from the user alone, so two computers of alice are both "alice's laptop". Tests
        // tell them apart by deviceID.
        p.computerName = [user = d.user] { return std::optional<std::string>(user + "'s laptop"); };
        p.stagingRoot = d.home / "staging";
        p.log = [&d](const std::string& line) {
            std::lock_guard guard(d.lock);
            d.lines.push_back(line);
        };
        return p;
    }

    // A synced folder of the device at `home/name` with one photo of `bytes`
    // (written to disk unless `onDisk` is false), in the library zone or `zone`.
    ExchangeLite::AssetRow addPhoto(ExchangeDevice& d, const std::string& name,
                                    const std::string& bytes, bool onDisk = true,
                                    const std::string& zone = "",
                                    std::optional<platform::UUID> assetID = std::nullopt,
                                    const std::string& folderName = "Trip") {
        const auto folder = (d.home / folderName).string();
        // A provisional row with a fresh ID. If the path is already in the store the stored row
        // replaces it, so a second photo joins the same folder and the zone argument then has no
        // effect.
        ExchangeLite::FolderRow row{platform::UUID::random(), folder, "p/" + folderName, "p", zone};
        if (auto existing = d.store->folder(std::string_view(folder)); existing && *existing)
            row = **existing;
        else
            EXPECT_TRUE(
                d.store->perform([&](ExchangeLite& lite) { return lite.upsertFolder(row); }));
        ExchangeLite::AssetRow asset;
        // Giving the ID of another device's photo makes both stores know it as one photo, which is
        // how a request from one finds the file on the other.
        asset.assetID = assetID.value_or(platform::UUID::random());
        asset.folderID = row.folderID;
        asset.rootPath = folder;
        asset.relativePath = name;
        asset.byteSize = static_cast<std::int64_t>(bytes.size());
        // Size and fingerprint come from the given bytes even when no file is written. With onDisk
        // false the row describes an original that this computer lacks.
        asset.fingerprint = librarykit::BTFingerprint::fingerprint(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(d.store->upsertAsset(asset));
        if (onDisk) exchangeWrite(std::filesystem::path(folder) / name, bytes);
        return asset;
    }

    // Shares the owner's zone with each user at a permission; each accepts.
    RecordZoneID share(
        ExchangeDevice& owner, const std::string& zoneName,
        std::vector<std::pair<ExchangeDevice*, exchangecloud::ParticipantPermission>> with) {
        // The owner names the zone with the current-user placeholder; participants need the
        // owner's real record name, which is what the function returns.
        const RecordZoneID own{zoneName, std::string(exchangecloud::currentUserDefaultName)};
        exchangecloud::ModifyRecordZonesRequest zones;
        // The zone has to exist before the share record can be saved in it.
        zones.recordZonesToSave = {exchangecloud::RecordZone{own, std::nullopt}};
        EXPECT_TRUE(owner.privateDB().modifyRecordZones(zones));
        auto record = exchangecloud::Record::makeZoneWideShare(own);
        for (auto& [participant, permission] : with) {
            auto person = owner.container->shareParticipant(
                exchangecloud::LookupInfo{participant->user + "@example.org", std::nullopt});
            EXPECT_TRUE(person);
            person->permission = permission;
            record.share()->addParticipant(*person);
        }
        auto saved = owner.privateDB().saveRecord(record);
        EXPECT_TRUE(saved);
        // A second loop, because the share's URL is read from the saved record and each
        // participant needs it to accept.
        for (auto& [participant, permission] : with) {
            auto metadata = participant->container->shareMetadata(*saved->share()->url);
            EXPECT_TRUE(metadata);
            EXPECT_TRUE(participant->container->acceptShares(std::span(&*metadata, 1)));
        }
        return RecordZoneID{zoneName, cloudStore->recordName(owner.user)};
    }

    // A participant's mirrored copy of one photo of a shared zone.
    std::filesystem::path mirror(ExchangeDevice& d, const RecordZoneID& zone,
                                 const platform::UUID& assetID, const std::string& fileName,
                                 bool canEdit = true) {
        // Builds the entry and its preview file by hand. The entry's deviceID is left unset; tests
        // about a folder of the user's own other computer fill it in afterwards.
        SharedFolderEntry entry;
        entry.zoneName = zone.zoneName;
        entry.ownerName = zone.ownerName;
        entry.displayName = "Trip";
        entry.canEdit = canEdit;
        entry.localURL = platform::URL::fileURL((d.home / "Shared" / "Trip").string(), true);
        SharedFolderAssetEntry photo;
        photo.fileName = fileName;
        photo.localName = fileName;
        photo.localSource = "proxy";
        entry.assets[librarykit::uppercaseUUIDString(assetID)] = photo;
        const auto file = d.home / "Shared" / "Trip" / fileName;
        // The placeholder content tells a test whether an original has taken the preview's place.
        exchangeWrite(file, "preview");
        std::lock_guard guard(d.lock);
        d.mirrored.push_back(entry);
        return file;
    }

    // The records of both kinds in a zone as the sync applier hands them over.
    std::vector<exchangecloud::Record> recordsIn(exchangecloud::Database& db,
                                                 const RecordZoneID& zone) {
        std::vector<exchangecloud::Record> all;
        for (auto type : {librarykit::BTSchema::RecordType::originalRequest,
                          librarykit::BTSchema::RecordType::originalPayload}) {
            // The 100 does not cap the result: one test counts 402 records through this function.
            auto found = OriginalExchangeRecords::query(db, std::string(type), zone, {}, 100);
            // A query that fails, for example on a zone that does not exist yet, adds nothing, so
            // an empty result does not prove that the zone was read.
            if (found) all.insert(all.end(), found->begin(), found->end());
        }
        return all;
    }
    // Records that do not parse as a request are left out, so the size counts readable requests
    // and not records.
    std::vector<librarykit::BTOriginalRequestRecord> requestsIn(exchangecloud::Database& db,
                                                                const RecordZoneID& zone) {
        std::vector<librarykit::BTOriginalRequestRecord> requests;
        for (const auto& record : recordsIn(db, zone))
            if (auto request =
                    librarykit::BTOriginalRequestRecord::read(record, platform::Date::now()))
                requests.push_back(*request);
        return requests;
    }
    // Plays the part of the sync engine: reads what the zone holds now, hands it to the service in
    // one batch and drains the queues. The zone must be named as the scope sees it: ownZone(name)
    // for the private scope, the result of share() for the shared one.
    void deliver(ExchangeDevice& d, const RecordZoneID& zone, int scope) {
        auto& db = scope == Service::sharedScope ? d.sharedDB() : d.privateDB();
        d.service->applyFetchedRecords(recordsIn(db, zone), scope);
        time.runUntilIdle();
    }

    static RecordZoneID ownZone(const std::string& name) {
        return {name, std::string(exchangecloud::currentUserDefaultName)};
    }
    const RecordZoneID library = ownZone(std::string(librarykit::BTSchema::libraryZoneName));
    const RecordZoneID libraryProxies =
        ownZone(std::string(librarykit::BTSchema::libraryProxiesZoneName));

    // Declared first, so it is constructed before the cloud store and the devices and destroyed
    // after them.
    platform::testing::TestTimeScope time;
    std::unique_ptr<exchangecloud::testing::BackendFixture> cloudStore;
    std::vector<std::unique_ptr<ExchangeDevice>> devices;
};

inline std::string exchangeBackendName(
    const ::testing::TestParamInfo<exchangecloud::testing::Backend>& info) {
    return exchangecloud::testing::backendName(info.param);
}

}  // namespace quillmarsh

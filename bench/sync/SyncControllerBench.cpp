// The sync engines' controller over a fresh SQLite cloud store, each figure
// beside its anchor in the same run:
// - an idle poll tick (nothing changed, so neither engine fetches) beside one
//   bare `PRAGMA data_version` and the database's change counter read from
//   the store's file;
// - queueing 1,000 and 5,000 photo saves one by one, as the library sync core
//   does, until the engine's state is written under "engineState@Production",
//   beside adding the same changes to the engine's state in one call and
//   writing it once; the state's bytes per save show that it grows linearly.
// - the re-verification of 10,000 unverified photos (50 requests of 200)
//   beside the same 50 fetches of two keys and the bare verdict and
//   system-field writes of each slice.
// - a second device's first sync of 10,000 photos in 300 folders through the
//   first-sync bootstrap to the downstream, until the device's store holds
//   what the sync wrote, beside paging the same rows out of the cloud store's
//   file with the bare SELECT of the change read (pages of 400), beside the
//   cloud client's own paged fetch of the same changes, and beside that
//   fetch plus the bare statements the store needs for each page (the
//   server's system fields saved, then each photo record's change tag
//   stored, one statement each, as the controller's store calls do);
//   how many folder records arrived before the first photo record, and the
//   asset bytes the sync fetched (none: a hundred photos have a thumbnail on
//   the server) beside the bytes of the records' fields.
// Prints each time, its anchor and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/SyncDownstreamApplying.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "bench/cloud/CloudBenchStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using ControllerClock = std::chrono::steady_clock;

double controllerSeconds(ControllerClock::time_point start) {
    return std::chrono::duration<double>(ControllerClock::now() - start).count();
}

// A device with its own sync store and a started controller that syncs only when asked.
struct BenchDevice {
    qmbench::CloudBenchStore cloudStore;
    quillmarsh::SyncStore store;
    std::shared_ptr<quillmarsh::SyncStagingTable> staging =
        std::make_shared<quillmarsh::SyncStagingTable>();
    std::shared_ptr<quillmarsh::SyncEngineController> controller;

    explicit BenchDevice(const std::string& prefix)
        : cloudStore(prefix),
          store(cloudStore.folder / "device" / "sync",
                librarykit::BTSyncStoreLite::Environment::production) {
        quillmarsh::SyncEngineController::Options options;
        options.container = [c = cloudStore.container] {
            return cloud::Result<std::shared_ptr<cloud::Container>>(c);
        };
        options.entitled = true;
        options.automaticallySync = false;
        options.uploadsProxies = [] { return true; };
        options.bootstrap = quillmarsh::LibraryBootstrap::make({false, {}, {}});
        controller = quillmarsh::SyncEngineController::make(store, staging, options);
        std::thread([this] { controller->startEngines(); }).join();
    }
    ~BenchDevice() { controller->stop(); }
};

void IdlePoll(benchmark::State& state) {
    BenchDevice device("qm-bench-poll-");
    if (!device.controller->privateEngine()) {
        state.SkipWithError("the engines did not start");
        return;
    }
    device.controller->pollTick();  // the first fetch from no token
    sqlite3* db = nullptr;
    sqlite3_open_v2((device.cloudStore.folder / "container.sqlite").c_str(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* version = nullptr;
    sqlite3_stmt* counter = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &version, nullptr);
    sqlite3_prepare_v2(db, "SELECT change_seq FROM databases", -1, &counter, nullptr);
    double tickTime = 0, anchorTime = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = ControllerClock::now();
        device.controller->pollTick();
        const double tick = controllerSeconds(start);
        start = ControllerClock::now();
        for (auto* statement : {version, counter}) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
            sqlite3_reset(statement);
        }
        anchorTime += controllerSeconds(start);
        tickTime += tick;
        ++runs;
        state.SetIterationTime(tick);
    }
    sqlite3_finalize(version);
    sqlite3_finalize(counter);
    sqlite3_close(db);
    state.counters["tick_us"] = tickTime * 1e6 / runs;
    state.counters["anchor_us"] = anchorTime * 1e6 / runs;
    state.counters["ratio"] = tickTime / anchorTime;
    state.SetLabel("anchor: PRAGMA data_version + the change counter");
}

void StateChurn(benchmark::State& state) {
    const auto saves = static_cast<int>(state.range(0));
    double queueTime = 0, anchorTime = 0, bytes = 0, anchorBytes = 0;
    int runs = 0;
    for (auto _ : state) {
        std::vector<platform::UUID> ids(static_cast<std::size_t>(saves));
        for (auto& id : ids) id = platform::UUID::random();
        const auto folderID = platform::UUID::random();
        {
            BenchDevice device("qm-bench-churn-");
            auto start = ControllerClock::now();
            for (const auto& id : ids) device.controller->queueAssetSave(id, folderID);
            device.controller->stop();  // writes the state once more
            // Read on the store's queue, after every write queued before it.
            const auto saved = device.store.savedEngineState();
            const double took = controllerSeconds(start);
            state.SetIterationTime(took);
            queueTime += took;
            bytes += saved ? static_cast<double>(saved->size()) : 0;
        }
        {
            BenchDevice device("qm-bench-churn-anchor-");
            const auto engine = device.controller->privateEngine();
            const auto zone = device.controller->zoneID(folderID);
            auto start = ControllerClock::now();
            std::vector<cloud::PendingRecordZoneChange> changes;
            changes.reserve(ids.size());
            for (const auto& id : ids)
                changes.push_back({cloud::PendingRecordZoneChange::Kind::saveRecord,
                                   {librarykit::BTAssetID::assetRecordName(id), zone}});
            engine->state().add(changes);
            device.controller->stop();
            const auto saved = device.store.savedEngineState();
            anchorTime += controllerSeconds(start);
            anchorBytes += saved ? static_cast<double>(saved->size()) : 0;
        }
        ++runs;
    }
    state.counters["queue_ms"] = queueTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = queueTime / anchorTime;
    state.counters["state_bytes_per_save"] = bytes / runs / saves;
    state.counters["anchor_bytes_per_save"] = anchorBytes / runs / saves;
    state.SetLabel("anchor: one add of every change and one state write");
}

// Marks every photo of the store file unverified again.
void unverifyAll(const fs::path& storeFile) {
    sqlite3* db = nullptr;
    sqlite3_open(storeFile.c_str(), &db);
    sqlite3_exec(db, "UPDATE uploadState SET verified = 0;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void Reverification(benchmark::State& state) {
    using Lite = librarykit::BTSyncStoreLite;
    constexpr int photos = 10'000;
    BenchDevice device("qm-bench-verify-");
    const auto zone = quillmarsh::SyncEngineController::libraryZoneID();
    auto& database = device.cloudStore.container->privateCloudDatabase();
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    (void)database.modifyRecordZones(zones);

    const auto folderID = platform::UUID::random();
    const auto root = device.cloudStore.folder / "photos";
    fs::create_directories(root);
    Lite::FolderRow folder;
    folder.folderID = folderID;
    folder.macPath = root.string();
    folder.displayPath = root.string();
    folder.rootName = "photos";
    folder.zoneName = zone.zoneName;
    std::vector<Lite::AssetRow> rows;
    std::vector<cloud::Record> records;
    for (int i = 0; i < photos; ++i) {
        Lite::AssetRow row;
        row.assetID = platform::UUID::random();
        row.folderID = folderID;
        row.rootPath = root.string();
        row.relativePath = "IMG_" + std::to_string(i) + ".JPG";
        row.fileModifiedAt = platform::Date::fromUnixTime(1.7e9 + i);
        row.fingerprint = "fp" + std::to_string(i);
        rows.push_back(row);
        librarykit::BTAssetRecord record;
        record.id = row.assetID;
        record.folderID = folderID;
        record.fileName = row.relativePath;
        record.relativePath = row.relativePath;
        record.fileModifiedAt = row.fileModifiedAt;
        records.push_back(record.newRecord(zone));
    }
    (void)device.store.perform([&](Lite& lite) {
        return lite.inTransaction([&]() -> Lite::Result<void> {
            if (auto done = lite.upsertFolder(folder); !done) return done;
            for (const auto& row : rows)
                if (auto done = lite.upsertAsset(row); !done) return done;
            return {};
        });
    });
    for (std::size_t start = 0; start < records.size(); start += 400) {
        cloud::ModifyRecordsRequest save;
        save.recordsToSave.assign(
            records.begin() + static_cast<std::ptrdiff_t>(start),
            records.begin() + static_cast<std::ptrdiff_t>(std::min(start + 400, records.size())));
        (void)database.modifyRecords(save);
    }
    const auto storeFile = device.cloudStore.folder / "device" / "sync" / "library.sqlite";

    double verifyTime = 0, anchorTime = 0;
    int runs = 0;
    for (auto _ : state) {
        unverifyAll(storeFile);
        auto start = ControllerClock::now();
        for (std::size_t first = 0; first < rows.size(); first += 200) {
            const auto end = std::min(first + 200, rows.size());
            cloud::FetchRecordsRequest request;
            for (std::size_t i = first; i < end; ++i)
                request.recordIDs.push_back(
                    {librarykit::BTAssetID::assetRecordName(rows[i].assetID), zone});
            request.desiredKeys = std::vector<std::string>{"fileModifiedAt", "hasProxy"};
            std::vector<std::pair<platform::UUID, Lite::UploadVerdict>> verdicts;
            std::vector<std::pair<Lite::RecordKey, std::optional<Lite::Bytes>>> fields;
            request.perRecord = [&](const cloud::RecordID& id,
                                    const cloud::Result<cloud::Record>& r) {
                if (!r) return;
                verdicts.emplace_back(*librarykit::BTAssetID::assetUUID(id.recordName),
                                      Lite::Confirmed{r->recordChangeTag(), false, 0});
                fields.push_back({{id.zoneID.zoneName, id.zoneID.ownerName, id.recordName},
                                  r->encodeSystemFields()});
            };
            (void)database.fetchRecords(request);
            (void)device.store.perform([&](Lite& lite) -> Lite::Result<void> {
                if (auto done = lite.applyVerdicts(verdicts); !done) return done;
                return lite.saveServerSystemFields(fields, true);
            });
        }
        anchorTime += controllerSeconds(start);

        unverifyAll(storeFile);
        start = ControllerClock::now();
        device.controller->verifyUploads(database, "Production");
        const double took = controllerSeconds(start);
        verifyTime += took;
        state.SetIterationTime(took);
        ++runs;
    }
    state.counters["verify_ms"] = verifyTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = verifyTime / anchorTime;
    state.SetLabel("anchor: 50 fetches of 200 IDs and the bare verdict writes");
}

// Counts what reaches the downstream and the folders that came before the first photo.
class CountingDownstream : public quillmarsh::SyncDownstreamApplying {
public:
    void applyModifications(const std::vector<cloud::Record>& records,
                            cloud::DatabaseScope) override {
        std::lock_guard guard(lock);
        for (const auto& record : records) {
            ++count;
            if (record.recordType() == librarykit::BTSchema::RecordType::folder) {
                if (!photoSeen) ++foldersFirst;
            } else {
                photoSeen = true;
            }
        }
    }
    void applyDeletions(const std::vector<cloud::RecordID>&, cloud::DatabaseScope) override {}
    std::mutex lock;
    std::size_t count = 0, foldersFirst = 0;
    bool photoSeen = false;
};

// The statements a device's store needs for the fetched changes, bare and in
// one transaction (the floor: a sync writes while it still fetches): each
// record's server fields saved; then every photo record's change tag stored
// in record order, one statement (and transaction) each, as the controller's
// one store call per tag does; on a new device each makes a verified row
// holding only the tag. The changes are read and their fields encoded before
// the clock starts; the schema is the store's own.
double bareStoreWrites(const fs::path& folder, cloud::Database& database,
                       const cloud::RecordZoneID& zone) {
    fs::create_directories(folder);
    const auto file = folder / "sync.sqlite";
    (void)librarykit::BTSyncStoreLite::open(file, "bench.anchor",
                                            librarykit::BTSyncStoreLite::Environment::production);
    std::vector<std::pair<cloud::RecordID, std::vector<std::uint8_t>>> rows;
    std::vector<std::pair<std::string, std::optional<std::string>>> tags;
    std::optional<cloud::ServerChangeToken> token;
    for (bool more = true; more;) {
        auto changes = database.recordZoneChanges({zone, token, std::nullopt, 400});
        if (!changes) break;
        for (const auto& [id, record] : changes->modifications)
            if (record) {
                rows.emplace_back(id, record->encodeSystemFields());
                if (const auto asset = librarykit::BTAssetID::assetUUID(id.recordName))
                    tags.emplace_back(librarykit::uppercaseUUIDString(*asset),
                                      record->recordChangeTag());
            }
        token = changes->token;
        more = changes->moreComing;
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* save = nullptr;
    sqlite3_stmt* tag = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO serverSystemFields (env, zoneName, ownerName, "
                       "recordName, systemFields) VALUES ('Production', ?1, ?2, ?3, ?4)",
                       -1, &save, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO uploadState (env, assetID, recordChangeTag, verified) "
                       "VALUES ('Production', ?1, ?2, 1) ON CONFLICT(env, assetID) DO UPDATE SET "
                       "recordChangeTag = excluded.recordChangeTag",
                       -1, &tag, nullptr);
    const auto start = ControllerClock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    {
        for (const auto& [id, fields] : rows) {
            sqlite3_bind_text(save, 1, id.zoneID.zoneName.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(save, 2, id.zoneID.ownerName.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(save, 3, id.recordName.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_blob(save, 4, fields.data(), static_cast<int>(fields.size()),
                              SQLITE_STATIC);
            sqlite3_step(save);
            sqlite3_reset(save);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (const auto& [asset, changeTag] : tags) {
        sqlite3_bind_text(tag, 1, asset.c_str(), -1, SQLITE_STATIC);
        if (changeTag)
            sqlite3_bind_text(tag, 2, changeTag->c_str(), -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(tag, 2);
        sqlite3_step(tag);
        sqlite3_reset(tag);
    }
    const double took = controllerSeconds(start);
    sqlite3_finalize(save);
    sqlite3_finalize(tag);
    sqlite3_close(db);
    return took;
}

std::uintmax_t bytesBelow(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

void SecondDeviceFirstSync(benchmark::State& state) {
    constexpr int folders = 300, photos = 10'000;
    qmbench::CloudBenchStore cloudStore("qm-bench-first-");
    const auto zone = quillmarsh::SyncEngineController::libraryZoneID();
    auto& database = cloudStore.container->privateCloudDatabase();
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    (void)database.modifyRecordZones(zones);
    std::vector<cloud::Record> records;
    std::vector<platform::UUID> folderIDs;
    for (int i = 0; i < folders; ++i) {
        librarykit::BTFolderRecord folder;
        folder.id = platform::UUID::random();
        folder.displayName = "Folder " + std::to_string(i);
        folder.macPath = "/home/a/Pictures/" + folder.displayName;
        folderIDs.push_back(folder.id);
        cloud::Record r(std::string(librarykit::BTSchema::RecordType::folder),
                        {librarykit::BTAssetID::folderRecordName(folder.id), zone});
        folder.write(r);
        records.push_back(std::move(r));
    }
    // Photos first on the server, so the change read meets them before most folders.
    std::vector<cloud::Record> photoRecords;
    std::uintmax_t assetBytes = 0;
    for (int i = 0; i < photos; ++i) {
        librarykit::BTAssetRecord photo;
        photo.id = platform::UUID::random();
        photo.folderID = folderIDs[static_cast<std::size_t>(i % folders)];
        photo.fileName = "IMG_" + std::to_string(i) + ".JPG";
        photo.relativePath = photo.fileName;
        photo.macRootPath = "/home/a/Pictures";
        // Every hundredth photo with a 4 KB thumbnail of its own on the server.
        if (i % 100 == 0) {
            const auto file = cloudStore.folder / "uploads" / (photo.fileName + ".thumb");
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                << std::string(4096 - photo.fileName.size(), 'x') << photo.fileName;
            photo.thumb = cloud::Asset(file);
            assetBytes += 4096;
        }
        photoRecords.push_back(photo.newRecord(zone));
    }
    records.insert(records.begin(), photoRecords.begin(), photoRecords.end());
    for (std::size_t start = 0; start < records.size(); start += 400) {
        cloud::ModifyRecordsRequest save;
        save.recordsToSave.assign(
            records.begin() + static_cast<std::ptrdiff_t>(start),
            records.begin() + static_cast<std::ptrdiff_t>(std::min(start + 400, records.size())));
        (void)database.modifyRecords(save);
    }

    double applyTime = 0, anchorTime = 0, fetchTime = 0, writesTime = 0;
    std::uintmax_t downloaded = 0, fieldBytes = 0;
    std::size_t delivered = 0, foldersFirst = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto device = cloudStore.folder / ("device-" + std::to_string(runs));
        quillmarsh::SyncStore store(device / "sync",
                                    librarykit::BTSyncStoreLite::Environment::production);
        auto downstream = std::make_shared<CountingDownstream>();
        auto bootstrap = quillmarsh::LibraryBootstrap::make(
            {true, [] { return true; }, [c = cloudStore.container] { return c; }});
        bootstrap->setDeliver(
            [downstream](const std::vector<cloud::Record>& r, cloud::DatabaseScope scope) {
                downstream->applyModifications(r, scope);
            });
        auto staging = std::make_shared<quillmarsh::SyncStagingTable>();
        quillmarsh::SyncEngineController::Options options;
        options.container = [c = cloudStore.container] {
            return cloud::Result<std::shared_ptr<cloud::Container>>(c);
        };
        options.entitled = true;
        options.automaticallySync = false;
        options.bootstrap = bootstrap;
        auto controller = quillmarsh::SyncEngineController::make(store, staging, options);
        controller->setDownstream(downstream);
        const auto cachedBefore = bytesBelow(cloudStore.folder / "cache");
        auto start = ControllerClock::now();
        std::thread([&] {
            bootstrap->arm();
            controller->startEngines();
            controller->fetchNow();
            // The folder read that arming started releases the held photos.
            while (bootstrap->isHolding())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Applied means stored: the writes the pages queued are done.
            (void)store.perform([](librarykit::BTSyncStoreLite&) {
                return librarykit::BTSyncStoreLite::Result<void>{};
            });
        }).join();
        const double took = controllerSeconds(start);
        downloaded = bytesBelow(cloudStore.folder / "cache") - cachedBefore;
        controller->stop();
        {
            std::lock_guard guard(downstream->lock);
            delivered = downstream->count;
            foldersFirst = downstream->foldersFirst;
        }

        sqlite3* db = nullptr;
        sqlite3_open_v2((cloudStore.folder / "container.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_stmt* page = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT zone_pk, record_name, record_type, seq, change_tag, deleted, "
                           "fields, field_bytes, created_at, created_by, modified_at, modified_by "
                           "FROM records WHERE zone_pk = (SELECT zone_pk FROM zones WHERE "
                           "zone_name = ?1) AND seq > ?2 ORDER BY seq LIMIT 400",
                           -1, &page, nullptr);
        sqlite3_bind_text(page, 1, zone.zoneName.c_str(), -1, SQLITE_TRANSIENT);
        start = ControllerClock::now();
        std::int64_t after = 0;
        for (bool more = true; more;) {
            sqlite3_bind_int64(page, 2, after);
            int rows = 0;
            while (sqlite3_step(page) == SQLITE_ROW) {
                for (int column : {1, 2, 4, 6})
                    benchmark::DoNotOptimize(sqlite3_column_text(page, column));
                after = sqlite3_column_int64(page, 3);
                ++rows;
            }
            sqlite3_reset(page);
            more = rows == 400;
        }
        anchorTime += controllerSeconds(start);
        sqlite3_finalize(page);
        sqlite3_close(db);

        // The cloud client's own paged read of the same changes, nothing applied.
        start = ControllerClock::now();
        std::optional<cloud::ServerChangeToken> token;
        for (bool more = true; more;) {
            auto changes = database.recordZoneChanges({zone, token, std::nullopt, 400});
            if (!changes) break;
            benchmark::DoNotOptimize(changes->modifications.size());
            token = changes->token;
            more = changes->moreComing;
        }
        fetchTime += controllerSeconds(start);
        fieldBytes = 0;
        token.reset();
        for (bool more = true; more;) {
            auto changes = database.recordZoneChanges({zone, token, std::nullopt, 400});
            if (!changes) break;
            for (const auto& [id, record] : changes->modifications)
                if (record) fieldBytes += record->fieldBytes();
            token = changes->token;
            more = changes->moreComing;
        }
        writesTime += bareStoreWrites(device / "anchor", database, zone);
        applyTime += took;
        state.SetIterationTime(took);
        ++runs;
    }
    state.counters["delivered"] = static_cast<double>(delivered);
    state.counters["folders_before_photos"] = static_cast<double>(foldersFirst);
    state.counters["apply_ms"] = applyTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = applyTime / anchorTime;
    state.counters["fetch_ms"] = fetchTime * 1e3 / runs;
    state.counters["vs_fetch"] = applyTime / fetchTime;
    state.counters["writes_ms"] = writesTime * 1e3 / runs;
    // Assets stay on the server until asked for: only the records' fields travel.
    state.counters["field_bytes"] = static_cast<double>(fieldBytes);
    state.counters["asset_bytes_on_server"] = static_cast<double>(assetBytes);
    state.counters["asset_bytes_fetched"] = static_cast<double>(downloaded);
    state.counters["vs_fetch_and_writes"] = applyTime / (fetchTime + writesTime);
    state.SetLabel(
        "anchors: the bare paged SELECT of the change read; the cloud client's fetch; that fetch "
        "and the bare store statements");
}

}  // namespace

BENCHMARK(SecondDeviceFirstSync)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(Reverification)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(IdlePoll)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseManualTime();
BENCHMARK(StateChurn)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_MAIN();

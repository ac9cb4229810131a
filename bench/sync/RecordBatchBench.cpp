// The engines' record provider beside building the same records directly, in
// one run: 400 pending saves (100 folders, 200 photos with 10 KB of inline XMP
// and four preview tiers, 100 large previews) each built by the controller
// from the staging table (its base record, the schema gate, the log line with
// the files' sizes) against the same values written into new records by their
// own writers. Prints provider_ms, anchor_ms and their ratio (goal: at most
// 1.5 × the anchor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/sync/LibraryBootstrap.hpp"
#include "app/sync/SyncEngineController.hpp"
#include "bench/cloud/CloudBenchStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using librarykit::BTSchema;
using BatchClock = std::chrono::steady_clock;

double batchSeconds(BatchClock::time_point start) {
    return std::chrono::duration<double>(BatchClock::now() - start).count();
}

void RecordBatches(benchmark::State& state) {
    qmbench::CloudBenchStore cloudStore("qm-bench-batch-");
    const auto folder = cloudStore.folder / "device";
    fs::create_directories(folder);
    quillmarsh::SyncStore store(folder / "sync", librarykit::BTSyncStoreLite::Environment::production);
    auto staging = std::make_shared<quillmarsh::SyncStagingTable>();
    quillmarsh::SyncEngineController::Options options;
    options.container = [c = cloudStore.container] {
        return cloud::Result<std::shared_ptr<cloud::Container>>(c);
    };
    options.entitled = true;
    options.automaticallySync = false;
    options.uploadsProxies = [] { return true; };
    options.bootstrap = quillmarsh::LibraryBootstrap::make({false, {}, {}});
    auto controller = quillmarsh::SyncEngineController::make(store, staging, options);
    std::thread([&] { controller->startEngines(); }).join();
    auto engine = controller->privateEngine();
    if (!engine) {
        state.SkipWithError("the engines did not start");
        return;
    }

    std::vector<fs::path> tiers;
    for (int side : {256, 512, 1024, 2048}) {
        tiers.push_back(folder / (std::to_string(side) + ".heic"));
        std::ofstream(tiers.back()) << std::string(static_cast<std::size_t>(side) * 20, 'x');
    }
    const std::string xmp(10'000, ' ');
    std::vector<librarykit::BTFolderRecord> folders;
    std::vector<librarykit::BTAssetRecord> photos;
    std::vector<librarykit::BTAssetProxyRecord> proxies;
    for (int i = 0; i < 100; ++i) {
        librarykit::BTFolderRecord f;
        f.id = platform::UUID::random();
        f.displayName = "Folder " + std::to_string(i);
        f.macPath = "/home/u/Pictures/" + f.displayName;
        f.isFavorite = i % 2 == 0;
        folders.push_back(f);
        staging->stageFolder(f);
        controller->queueFolderSave(f.id);
    }
    for (int i = 0; i < 200; ++i) {
        librarykit::BTAssetRecord p;
        p.id = platform::UUID::random();
        p.folderID = folders[static_cast<std::size_t>(i % 100)].id;
        p.fileName = "IMG_" + std::to_string(i) + ".JPG";
        p.relativePath = p.fileName;
        p.macRootPath = "/home/u/Pictures";
        p.xmpContent = "<x:xmpmeta>" + xmp + "</x:xmpmeta>";
        p.thumb256 = cloud::Asset(tiers[0]);
        p.thumb = cloud::Asset(tiers[1]);
        p.thumb1024 = cloud::Asset(tiers[2]);
        p.thumb2048 = cloud::Asset(tiers[3]);
        photos.push_back(p);
        staging->stageAsset(p);
        controller->queueAssetSave(p.id, p.folderID);
    }
    for (int i = 0; i < 100; ++i) {
        librarykit::BTAssetProxyRecord x;
        x.assetID = photos[static_cast<std::size_t>(i)].id;
        x.proxy = cloud::Asset(tiers[3]);
        x.longEdge = 2048;
        proxies.push_back(x);
        staging->stageProxy(x);
        controller->queueProxySave(x.assetID, photos[static_cast<std::size_t>(i)].folderID);
    }
    std::vector<cloud::RecordID> pending;
    for (const auto& change : engine->state().pendingRecordZoneChanges())
        pending.push_back(change.recordID);

    double providerTime = 0, anchorTime = 0;
    int runs = 0;
    std::size_t built = 0;
    for (auto _ : state) {
        auto start = BatchClock::now();
        built = 0;
        for (const auto& id : pending)
            if (auto record = controller->recordToSend(id, *engine)) {
                benchmark::DoNotOptimize(record->fieldBytes());
                ++built;
            }
        const double provider = batchSeconds(start);
        start = BatchClock::now();
        const auto zone = quillmarsh::SyncEngineController::libraryZoneID();
        const cloud::RecordZoneID proxyZone{std::string(BTSchema::libraryProxiesZoneName),
                                            zone.ownerName};
        for (const auto& f : folders) {
            cloud::Record r(std::string(BTSchema::RecordType::folder),
                            {librarykit::BTAssetID::folderRecordName(f.id), zone});
            f.write(r);
            benchmark::DoNotOptimize(r.fieldBytes());
        }
        for (const auto& p : photos) {
            auto r = p.newRecord(zone);
            benchmark::DoNotOptimize(r.fieldBytes());
        }
        for (const auto& x : proxies) {
            auto r = x.newRecord(proxyZone);
            benchmark::DoNotOptimize(r.fieldBytes());
        }
        anchorTime += batchSeconds(start);
        providerTime += provider;
        ++runs;
        state.SetIterationTime(provider);
    }
    state.counters["records"] = static_cast<double>(built);
    state.counters["provider_ms"] = providerTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    state.counters["ratio"] = providerTime / anchorTime;
    state.SetLabel("anchor: the record writers into new records");
    controller->stop();
    engine.reset();
}

}  // namespace

BENCHMARK(RecordBatches)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK_MAIN();

// The received-sidecar pass over 1,000 echoes (documents this computer last
// synced) beside the bare work an echo needs, in one run: the pass through
// the applier (each photo located by its row, its row read again and its
// sidecar looked up) against OpenSSL's SHA-256 of the same 1,000 packets plus
// 1,000 primary-key SELECTs stepped on a second connection to the same file.
// Prints pass_ms, anchor_ms, their ratio and the sidecar writes and cache
// refreshes the pass made (both must be 0).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sync/SyncStore.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"

namespace {

namespace fs = std::filesystem;
using librarykit::BTSyncStoreLite;
using librarykit::BTXMPDocument;
using EchoClock = std::chrono::steady_clock;

constexpr int echoPhotos = 1'000;

double echoSeconds(EchoClock::time_point start) {
    return std::chrono::duration<double>(EchoClock::now() - start).count();
}

// A 10 KB packet, distinct per photo.
std::string echoPacket(int n) {
    std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" "
        "xmp:ModifyDate=\"2026-03-01T09:05:07Z\" xmp:Label=\"photo " +
        std::to_string(n) + "\"/></rdf:RDF></x:xmpmeta>";
    // Pads with spaces up to the next multiple of 10,000, so the packets have one size however
    // many digits n has. A 300-byte head, for example, gets 9,700 spaces.
    packet.append(10'000 - packet.size() % 10'000, ' ');
    return packet;
}

// Sets up a store and a folder of photos in which each incoming document matches both the row's
// digest and the sidecar on disk, then times the pass and the anchor in turn. Rows, sidecars and
// echoes are all built from the same packets, so index n means the same photo in packets, echoes
// and the file names.
void EchoedSidecars(benchmark::State& state) {
    const auto folder =
        fs::temp_directory_path() / ("qm-bench-echo-" + platform::UUID::random().string());
    const auto photos = folder / "Pictures";
    fs::create_directories(photos);
    quillmarsh::SyncStore store(folder / "sync", BTSyncStoreLite::Environment::production);
    std::vector<quillmarsh::XMPSyncApplier::Incoming> echoes;
    std::vector<std::string> packets;
    auto filled = store.perform([&](BTSyncStoreLite& lite) {
        // One transaction holds the 1,000 rows, which spares a commit per photo. A failed upsert
        // leaves the loop at once and its error comes out in filled.
        return lite.inTransaction([&]() -> BTSyncStoreLite::Result<void> {
            for (int n = 0; n < echoPhotos; ++n) {
                const auto name = "IMG_" + std::to_string(n) + ".JPG";
                std::ofstream(photos / name) << "pixels " << n;
                packets.push_back(echoPacket(n));
                std::ofstream(photos / ("IMG_" + std::to_string(n) + ".xmp")) << packets.back();
                BTSyncStoreLite::AssetRow row;
                row.assetID = platform::UUID::random();
                row.folderID = platform::UUID::random();
                row.rootPath = photos.string();
                row.relativePath = name;
                // The stored digest is taken from the very bytes written to the sidecar and sent
                // as in.xml. This match is what makes the document an echo; a different byte in
                // one of the three would have the pass measure other work.
                row.xmpDigest = BTXMPDocument::digest(packets.back());
                if (auto done = lite.upsertAsset(row); !done) return done;
                quillmarsh::XMPSyncApplier::Incoming in;
                in.assetID = row.assetID;
                in.relativePath = name;
                in.zoneName = std::string(librarykit::BTSchema::libraryZoneName);
                in.xml = packets.back();
                echoes.push_back(std::move(in));
            }
            return {};
        });
    });
    // With rows missing the pass would no longer be timed over 1,000 known photos, so the run ends
    // here instead of printing figures.
    if (!filled) {
        std::fprintf(stderr, "%s\n", filled.error().description().c_str());
        std::abort();
    }

    // Atomic because the callback may run on another thread than the benchmark's. It is declared
    // before the applier, whose callback refers to it, and so is destroyed after it.
    std::atomic<int> refreshes{0};
    quillmarsh::XMPSyncApplier::Services services;
    services.refreshImage = [&](const platform::URL&) { ++refreshes; };
    auto applier = quillmarsh::XMPSyncApplier::make(store, services);
    const auto sidecarTimes = [&] {
        std::vector<fs::file_time_type> times;
        for (int n = 0; n < echoPhotos; ++n)
            times.push_back(fs::last_write_time(photos / ("IMG_" + std::to_string(n) + ".xmp")));
        return times;
    };
    // Taken after the setup has written the sidecars, so only later changes show up as
    // differences.
    const auto before = sidecarTimes();

    sqlite3* db = nullptr;
    sqlite3_open((folder / "sync" / "library.sqlite").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    // Prepared once, outside the timing, so the anchor pays for binding, stepping and resetting
    // but not for parsing SQL.
    sqlite3_prepare_v2(db, "SELECT rootPath, relativePath, xmpDigest FROM assets WHERE assetID = ?",
                       -1, &select, nullptr);

    double passTime = 0, anchorTime = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = EchoClock::now();
        // The pass goes through the applier's own work queue, and the clock is read when sync
        // returns.
        applier->work().sync([&] { applier->applyIncoming(echoes, platform::cloud::DatabaseScope::privateDatabase); });
        const double pass = echoSeconds(start);
        start = EchoClock::now();
        for (int n = 0; n < echoPhotos; ++n) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(packets[n].data(), packets[n].size(), digest, &length, EVP_sha256(),
                       nullptr);
            // Keeps the compiler from treating the digest as unused; the column read below is
            // wrapped for the same reason.
            benchmark::DoNotOptimize(digest);
            const auto text = librarykit::uppercaseUUIDString(echoes[n].assetID);
            // The text lives only for this turn of the loop, so SQLITE_TRANSIENT has SQLite take
            // its own copy.
            sqlite3_bind_text(select, 1, text.data(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(select) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
            // A statement that has been stepped must be reset before the next bind, which SQLite
            // would otherwise refuse.
            sqlite3_reset(select);
        }
        anchorTime += echoSeconds(start);
        passTime += pass;
        ++runs;
        // Only the pass is reported as the iteration's time; the anchor appears in the counters
        // alone.
        state.SetIterationTime(pass);
    }
    // The statement goes before its connection, since sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(select);
    sqlite3_close(db);
    int writes = 0;
    const auto after = sidecarTimes();
    // Compares the times by photo and adds one for each sidecar that differs, over all the runs
    // together and not per run.
    for (int n = 0; n < echoPhotos; ++n) writes += before[n] != after[n];
    state.counters["pass_ms"] = passTime * 1e3 / runs;
    state.counters["anchor_ms"] = anchorTime * 1e3 / runs;
    // Both sums cover the same runs, so the run count cancels out.
    state.counters["ratio"] = passTime / anchorTime;
    state.counters["sidecar_writes"] = writes;
    state.counters["cache_refreshes"] = refreshes.load();
    state.SetLabel("anchor: EVP_Digest(SHA-256) of the packets + the bare SELECT by ID");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(EchoedSidecars)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_MAIN();

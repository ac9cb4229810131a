// The suite sync engine's sends against the cloud calls beneath them, in one
// run: each iteration queues 10,000 saves of 1 KB records on a running
// engine and sends them (the record source fills each record, the state
// store keeps each saved record's system fields), then saves the same
// records straight through Database::modifyRecords in requests of 400 on a
// fresh store. Each row prints engine_ms, anchor_ms, their ratio and the
// budget (1.2 times the anchor; the automatic send kick's 250 ms are not
// taken, as sendNow() sends at once).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "bench/cloud/CloudBenchStore.hpp"
#include "suite-sync-core/SuiteSyncEngine.hpp"

namespace {

using namespace platform::cloud;
using Clock = std::chrono::steady_clock;

// The anchor's inner loop has no upper bound of its own, so this must stay a multiple of
// perRequest: 10,000 / 400 gives 25 full requests, while 10,100 would make the last one run on to
// 10,400. The labels of the reports state the same numbers as text.
constexpr int records = 10'000;
constexpr int perRequest = 400;
const RecordZoneID& library = qmbench::benchLibrary;
using BenchStore = qmbench::CloudBenchStore;

// The prefix "folder-" has seven characters, and both record fillers recover the index with
// substr(7): "folder-42" gives 42. A different prefix needs both changed with it.
RecordID folderID(int i) { return RecordID{"folder-" + std::to_string(i), library}; }

// The content depends on the index alone, so engine and anchor save equal records. Index 27 gets a
// title of 900 times 'b', since 27 % 26 is 1, and isFavorite 1.
void fill(Record& r, int i) {
    r.set("title", std::string(900, static_cast<char>('a' + i % 26)));
    r.set("sortOrder", std::int64_t{i});
    r.set("isFavorite", std::int64_t{i % 2});
}

// Source and state store: fills the records, keeps system fields in memory.
class BenchClient final : public suitesynccore::SyncRecordSource,
                          public suitesynccore::SyncStateStore {
public:
    std::optional<std::string> recordType(const RecordID&) override { return "BTFolder"; }
    // The index comes out of the record name; std::stoi() throws if no number follows the prefix.
    suitesynccore::SyncRecordPopulation populate(Record& record) override {
        fill(record, std::stoi(record.recordID().recordName.substr(7)));
        return suitesynccore::SyncRecordPopulation::ready;
    }
    // Returns a copy made under the lock, or nothing for a key that was not saved or has been
    // erased.
    std::optional<Bytes> loadState(const std::string& key) override {
        std::lock_guard lock(mutex_);
        auto it = states_.find(key);
        return it == states_.end() ? std::nullopt : std::optional<Bytes>(it->second);
    }
    // Saving no data erases the key, so a later loadState() finds nothing rather than an empty
    // value.
    void saveState(const std::optional<Bytes>& data, const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (data)
            states_[key] = *data;
        else
            states_.erase(key);
    }
    // Tags are keyed by record, so a record stored twice counts once and tags() gives the number
    // of distinct records that hold a tag. EngineSaves() uses that number to see whether the send
    // was complete.
    void storeChangeTag(const std::optional<std::string>& tag, const RecordID& id) override {
        std::lock_guard lock(mutex_);
        if (tag)
            tags_[id] = *tag;
        else
            tags_.erase(id);
    }
    std::optional<Record> storedRecord(const RecordID&) override { return std::nullopt; }
    std::size_t tags() {
        std::lock_guard lock(mutex_);
        return tags_.size();
    }

private:
    // Guards both maps. Methods that take it do not call each other, which matters because a
    // std::mutex cannot be locked twice by one thread.
    std::mutex mutex_;
    std::map<std::string, Bytes> states_;
    std::map<RecordID, std::string> tags_;
};

template <class F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The anchor: the same records saved straight through the database.
double anchorSeconds() {
    // Made before the clock starts and new for each call, so the anchor creates records rather
    // than updating those of an earlier iteration.
    BenchStore anchorStore;
    return seconds([&] {
        for (int start = 0; start < records; start += perRequest) {
            ModifyRecordsRequest request;
            for (int i = start; i < start + perRequest; ++i) {
                Record r("BTFolder", folderID(i));
                fill(r, i);
                request.recordsToSave.push_back(std::move(r));
            }
            (void)anchorStore.container->privateCloudDatabase().modifyRecords(request);
        }
    });
}

// Takes times summed over the iterations, in seconds. Engine 3.3 and anchor 3.0 over three
// iterations give 1,100 ms, 1,000 ms, a ratio of 1.1 and a budget of 1,200 ms.
void report(benchmark::State& state, double engineTime, double anchorTime, const std::string& label) {
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engineTime * 1000 / n;
    state.counters["anchor_ms"] = anchorTime * 1000 / n;
    state.counters["ratio"] = engineTime / anchorTime;
    state.counters["budget_ms"] = anchorTime * 1000 / n * 1.2;
    state.SetLabel(label);
}

// Builds a store, client and engine for each iteration, so no queue or tag is carried over, and
// times just the queuing and sending.
void EngineSaves(benchmark::State& state) {
    double engineTime = 0, anchorTime = 0;
    for (auto _ : state) {
        BenchStore engineStore;
        auto client = std::make_shared<BenchClient>();
        suitesynccore::SuiteSyncServices services;
        // The requested name is ignored: whatever container the configuration names, the engine
        // gets this iteration's local store.
        services.openContainer = [&](const std::string&) -> Result<std::shared_ptr<Container>> {
            return engineStore.container;
        };
        // The client is passed twice, as the source that fills records and as the store that keeps
        // state and tags.
        auto engine = suitesynccore::SuiteSyncEngine::make(
            suitesynccore::SuiteSyncConfiguration(
                "iCloud.tollbridgeyards.mossgardener", suitesynccore::SyncFetchScope::allZones(),
                {}, {}, false, "engineState", "sharedEngineState", false,
                suitesynccore::SyncEntitlementCheck::assumePresent, {}, "bench", {}),
            client, {}, client, services);
        engine->start();
        std::vector<RecordID> ids;
        for (int i = 0; i < records; ++i) ids.push_back(folderID(i));
        // The saves have to be complete when sendNow() returns, as the tags are counted directly
        // afterwards.
        const double t = seconds([&] {
            engine->enqueueSaves(ids);
            engine->sendNow();
        });
        // Reports the run as failed instead of giving a time for a partial send.
        if (client->tags() != static_cast<std::size_t>(records))
            state.SkipWithError("not every record was saved");
        engine->stop();
        engineTime += t;
        anchorTime += anchorSeconds();
        // The registration below asks for manual time, so this value is what the library reports;
        // set-up, stopping and the anchor stay out of it.
        state.SetIterationTime(t);
    }
    report(state, engineTime, anchorTime,
           "anchor: Database::modifyRecords, 25 requests of 400 records");
}

// The same sends through the platform's sync engine alone, with a delegate
// that fills each record and keeps nothing: what the suite engine adds on top.
class BareDelegate final : public SyncEngineDelegate {
public:
    // Other events are ignored; adding up the saved records over several batches gives the total
    // checked after the send.
    void handleEvent(const SyncEvent& event, SyncEngine&) override {
        if (const auto* sent = std::get_if<events::SentRecordZoneChanges>(&event))
            saved += sent->savedRecords.size();
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                   SyncEngine& engine) override {
        // The pending changes are read from the engine on each call, so the delegate keeps no list
        // of what was sent. The scope filter leaves out changes this send was not asked for.
        std::vector<PendingRecordZoneChange> pending;
        for (const auto& c : engine.state().pendingRecordZoneChanges())
            if (context.options.scope.contains(c)) pending.push_back(c);
        return RecordZoneChangeBatch::make(pending, [](const RecordID& id) -> std::optional<Record> {
            Record r("BTFolder", id);
            fill(r, std::stoi(id.recordName.substr(7)));
            return r;
        });
    }
    std::size_t saved = 0;
};

// Uses the same records, anchor and report as EngineSaves(), so the gap between the two rows'
// ratios shows what the suite's layer adds.
void SystemEngineSaves(benchmark::State& state) {
    double engineTime = 0, anchorTime = 0;
    for (auto _ : state) {
        BenchStore engineStore;
        BareDelegate delegate;
        // The engine receives plain pointers to the database and the delegate, so both are
        // declared before it and must outlive it.
        auto engine = SyncEngine::make(
            {&engineStore.container->privateCloudDatabase(), std::nullopt, &delegate, false},
            engineStore.container->clock());
        std::vector<PendingRecordZoneChange> changes;
        for (int i = 0; i < records; ++i)
            changes.push_back({PendingRecordZoneChange::Kind::saveRecord, folderID(i)});
        const double t = seconds([&] {
            engine->state().add(changes);
            (void)engine->sendChanges();
        });
        if (delegate.saved != static_cast<std::size_t>(records))
            state.SkipWithError("not every record was saved");
        // Ends the engine before the anchor is timed, so the two do not run side by side.
        engine.reset();

        engineTime += t;
        anchorTime += anchorSeconds();
        state.SetIterationTime(t);
    }
    report(state, engineTime, anchorTime, "platform sync engine alone; anchor: Database::modifyRecords, 25 x 400");
}

}  // namespace

// Three iterations are fixed here because each one saves 10,000 records twice; the library would
// otherwise choose the count from the measured time.
BENCHMARK(SystemEngineSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(EngineSaves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_MAIN();

// A document sync's check of 10,000 synced documents against the server,
// from choosing them among its rows to the outcome on its work queue,
// against the bare requests beneath it in the same run: 50 fetches of 200
// record identities without keys on the same SQLite cloud store (budget
// 1.2 x). Medians of three rounds; prints both times and the ratio.
#include <sqlite3.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench/cloud/CloudBenchStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using suitesyncdocuments::SuiteDocumentStore;
using suitesyncdocuments::SuiteDocumentSync;
using suitesyncdocuments::SuiteDocsSchema::documentRecordName;

namespace {

// Filling the server takes 25 requests of 400 records and the anchor 50 fetches of 200. The same
// count is used for the local rows, so server and store describe one set of documents.
constexpr int kDocuments = 10'000;
constexpr int kRounds = 3;

// An engine that runs on the bench store's container and sends nothing.
class BenchEngine final : public suitesyncdocuments::SuiteDocumentSyncEngine {
public:
    // The container is the one whose database the anchor calls directly, so the check and the bare
    // fetches meet the same store.
    BenchEngine(suitesynccore::SuiteSyncConfiguration configuration,
                std::shared_ptr<cloud::Container> container)
        : configuration_(std::move(configuration)), container_(std::move(container)) {}
    const suitesynccore::SuiteSyncConfiguration& configuration() const override {
        return configuration_;
    }
    void setCallbacks(suitesyncdocuments::SuiteDocumentEngineCallbacks) override {}
    void setSource(std::weak_ptr<suitesynccore::SyncRecordSource>) override {}
    void setDownstream(std::weak_ptr<suitesynccore::SyncDownstreamApplying>) override {}
    // Reports a running engine with a container although start() does nothing, so code that asks
    // finds an engine ready for use.
    bool hasContainer() const override { return true; }
    bool isRunning() const override { return true; }
    std::shared_ptr<cloud::Container> container() const override { return container_; }
    suitesynccore::SyncActivity start() override { return suitesynccore::activity::Idle{}; }
    void stop() override {}
    bool isQuotaPaused() const override { return false; }
    void retrySending() override {}
    // Saves, deletes and withdrawals are dropped here, which is why hasPendingSave() can answer
    // false for any record.
    void enqueueSaves(const std::vector<cloud::RecordID>&) override {}
    void enqueueDeletes(const std::vector<cloud::RecordID>&) override {}
    void withdrawSaves(const std::vector<cloud::RecordID>&) override {}
    bool hasPendingSave(const cloud::RecordID&) const override { return false; }
    void dropQueuedChanges(const cloud::RecordZoneID&) override {}
    void sendNow() override {}
    void fetchChanges() override {}
    void requestFetch() override {}
    double periodicFetchInterval() const override { return 0; }
    void setPeriodicFetchInterval(double) override {}

private:
    const suitesynccore::SuiteSyncConfiguration configuration_;
    const std::shared_ptr<cloud::Container> container_;
};

}  // namespace

// Sets up one set of documents twice, as records on the server and as rows in the device's store,
// under the same identities. It then times the sync's check against bare fetches, and last the
// reading of identities against a bare SELECT. The set-up stays outside the timings, and the last
// pair is printed for information without entering the ratio.
int main() {
    qmbench::CloudBenchStore bench("qm-suite-reconcile-");
    auto& database = bench.container->privateCloudDatabase();
    const fs::path root = bench.folder / "device";
    fs::create_directories(root / "Docs");

    // The log callback holds references to these three, so they are declared before the sync and
    // destroyed after the local handles to it.
    std::mutex mutex;
    std::condition_variable logged;
    int outcomes = 0;
    SuiteDocumentSync::Options options;
    options.appKey = "bench";
    options.storeFile = root / "Support" / "docs.sqlite";
    options.documentsDirectory = root / "Docs";
    options.deviceName = "Bench";
    // The log is the signal that a check has ended: a line containing "reconciliation" counts as
    // one outcome and wakes the timed loop. That wait has no time limit, so a changed wording in
    // the log line would leave it waiting for good.
    options.log = [&](const std::string& line) {
        if (line.find("reconciliation") == std::string::npos) return;
        std::scoped_lock lock(mutex);
        ++outcomes;
        logged.notify_all();
    };
    // The container is captured by value, so the factory shares its ownership. The state store
    // passed in is not used.
    options.makeEngine = [container = bench.container](
                             suitesynccore::SuiteSyncConfiguration configuration,
                             std::weak_ptr<suitesynccore::SyncStateStore>) {
        return std::make_shared<BenchEngine>(std::move(configuration), container);
    };
    auto made = SuiteDocumentSync::make(std::move(options));
    qmbench::check(made.has_value(), "document sync");
    auto sync = *made;
    // Zone and record name together form a record's identity, so the records, and the anchor's
    // fetches, use the sync's own zone.
    const auto zone = sync->metadataZoneID();

    // The zone is saved first because the records below are written into it.
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    qmbench::check(database.modifyRecordZones(zones).has_value(), "zone");
    // Index i ties the parts together: ids[i] names the server record, the local row and the
    // identity fetched by the anchor.
    std::vector<platform::UUID> ids;
    for (int i = 0; i < kDocuments; ++i) ids.push_back(platform::UUID::random());
    for (int start = 0; start < kDocuments; start += 400) {
        cloud::ModifyRecordsRequest request;
        // The lower bound of the two ends keeps the last batch within ids even if the count is not
        // a multiple of 400.
        for (int i = start; i < std::min(kDocuments, start + 400); ++i) {
            cloud::Record record("SDDocument", cloud::RecordID{documentRecordName(ids[i]), zone});
            record.set("name", std::string("doc ") + std::to_string(i));
            request.recordsToSave.push_back(std::move(record));
        }
        qmbench::check(database.modifyRecords(request).has_value(), "records");
    }
    for (int i = 0; i < kDocuments; ++i) {
        SuiteDocumentStore::DocumentRow row;
        row.docID = ids[i];
        row.relativePath = "doc " + std::to_string(i) + ".txt";
        row.name = "doc " + std::to_string(i);
        // The row describes a document whose bytes are in the cloud, so no file is created for it
        // on disk.
        row.bytesState = SuiteDocumentStore::BytesState::cloudOnly;
        // Equal remote and synced hashes mark the row as in step with the server. The synced hash
        // must not be empty, as the bare SELECT below accepts a row on that ground. The text has
        // the length of a SHA-256 digest in hex but belongs to no content.
        row.remoteHash = row.syncedHash = std::string(64, 'a');
        qmbench::check(sync->store().upsert(row).has_value(), "row");
    }

    std::vector<double> checks, anchors;
    for (int round = 0; round < kRounds; ++round) {
        checks.push_back(qmbench::millisecondsOf([&] {
            // The count is taken before the start, so an outcome logged before the wait begins is
            // still seen as new.
            const int before = outcomes;
            // This call covers just the start on the work queue; the outcome comes later through
            // the log.
            sync->work().sync([&] { sync->remoteChanges().startReconciliation(); });
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping and after each wake-up, so neither an early
            // notification nor a spurious one upsets the timing.
            logged.wait(lock, [&] { return outcomes > before; });
        }));
        anchors.push_back(qmbench::millisecondsOf([&] {
            for (int start = 0; start < kDocuments; start += 200) {
                cloud::FetchRecordsRequest request;
                for (int i = start; i < std::min(kDocuments, start + 200); ++i)
                    request.recordIDs.push_back(cloud::RecordID{documentRecordName(ids[i]), zone});
                // An empty list asks for no fields, so the answers carry identities without the
                // names stored above.
                request.desiredKeys = std::vector<std::string>{};
                // The callback ignores its results, which keeps the anchor down to the cost of the
                // requests.
                request.perRecord = [](const cloud::RecordID&,
                                       const cloud::Result<cloud::Record>&) {};
                qmbench::check(database.fetchRecords(request).has_value(), "fetch");
            }
        }));
    }
    std::vector<double> choices, bareChoices;
    for (int round = 0; round < kRounds; ++round) {
        choices.push_back(
            qmbench::millisecondsOf([&] { (void)sync->store().syncedDocumentIDs(); }));
        bareChoices.push_back(qmbench::millisecondsOf([&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2((root / "Support" / "docs.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* statement = nullptr;
            // The unary plus keeps SQLite from using an index on pendingMask for this term. A row
            // passes if it is enrolled, has nothing pending, and either has bytesState 1 or a
            // synced hash.
            sqlite3_prepare_v2(db,
                               "SELECT docID FROM documents WHERE enrolled = 1 AND +pendingMask = 0 "
                               "AND (bytesState = 1 OR syncedHash != '')",
                               -1, &statement, nullptr);
            std::size_t rows = 0;
            // Reading the text makes SQLite deliver the identity, and adding the comparison counts
            // a row only when it is not null.
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows += sqlite3_column_text(statement, 0) != nullptr;
            sqlite3_finalize(statement);
            sqlite3_close(db);
            qmbench::check(rows == kDocuments, "bare select saw every row");
        }));
    }
    const double check = qmbench::median(checks), anchor = qmbench::median(anchors);
    // With bare fetches of 500 ms, a check of up to 600 ms stays within the budget.
    const double ratio = check / anchor;
    std::printf("reconciliation of %d documents\n", kDocuments);
    std::printf("check_ms %8.1f  bare_fetches_ms %8.1f  ratio %4.2f  budget 1.2  %s\n", check,
                anchor, ratio, ratio <= 1.2 ? "ok" : "OVER");
    std::printf(
        "of which reading the synced documents' identities from the store: %.1f ms "
        "(the bare SELECT over the table, opening included: %.1f ms)\n",
        qmbench::median(choices), qmbench::median(bareChoices));
    sync->work().sync([] {});
    return 0;
}

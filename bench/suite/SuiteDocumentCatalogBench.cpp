// The suite document catalogue against the bare work beneath it, in one run.
// Prints the catalogue's time, the anchor's, their ratio and the budget.
//     - the first fetch of 5 applications x 2,000 records with 30 KB
//       thumbnails on a fresh SQLite cloud store (once), beside the same
//       zones' changes read straight through Database::fetchRecordZoneChanges
//       and a plain copy of every thumbnail; budget anchor x 1.5
// Then, with one application holding 10,000 entries (no thumbnails), the
// median of five rounds of:
//     - one save of the application's list (a batch that touches it, timed
//       until onChange), beside nlohmann's dump of the same entries and a
//       bare write, fsync and rename of those bytes; budget anchor x 1.3
//     - entries(forApp:), beside a copy and std::sort of the same vector;
//       budget anchor x 1.5
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench/cloud/CloudBenchStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

namespace {

namespace cloud = platform::cloud;
using suitesyncdocuments::SuiteCatalogEntry;
using suitesyncdocuments::SuiteDocumentCatalog;
namespace Schema = suitesyncdocuments::SuiteDocsSchema;
using Clock = std::chrono::steady_clock;

constexpr int entryCount = 10'000;
constexpr int rounds = 5;

using qmbench::check;
using qmbench::median;
using qmbench::millisecondsOf;

// Divides ours by anchor for the ratio and compares ours with anchor times budget: an anchor of
// 200 ms at budget 1.5 allows 300 ms, so 300 prints "within" and 301 prints "OVER". The verdict is
// only printed; the exit status stays the same.
void report(const char* name, double ours, double anchor, double budget) {
    std::printf("%s  catalogue_ms %.2f  anchor_ms %.2f  ratio %.2f  budget %.1fx  %s\n", name, ours,
                anchor, ours / anchor, budget, ours <= anchor * budget ? "within" : "OVER");
}

// Builds every field from n alone, so the same number gives the same document in each run. The
// thumbnail is left unset here; firstFetchBenchmark adds one itself.
suitesyncdocuments::SDDocumentRecord catalogDocument(int n) {
    suitesyncdocuments::SDDocumentRecord document;
    char id[40];
    // Padding n to 12 digits gives 36 characters, which fit the buffer with the terminating zero
    // and form a UUID text that parse can read. The result is dereferenced without a test, so n
    // must stay non-negative and within 12 digits.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    document.id = *platform::UUID::parse(id);
    document.name = "Document " + std::to_string(n) + ".txt";
    document.relativePath = "Folder " + std::to_string(n / 100) + "/" + document.name;
    document.contentType = "public.plain-text";
    document.byteSize = 1000 + n;
    document.contentHash = std::string(64, static_cast<char>('a' + n % 26));
    // Scatters the dates so that list order differs from date order: n = 270 gives 9,990 and n =
    // 271 gives 10,027 % 10,007 = 20. As 10,007 is prime, numbers below it get distinct offsets,
    // and the 10,000 entries in main have no equal sort keys.
    document.modifiedAt = platform::Date::fromReference(700'000'000.0 + n * 37 % 10'007);
    document.deviceID = "DEVICE-" + std::to_string(n % 3);
    document.deviceName = "Desk";
    document.appBuild = "42";
    document.platform = "macos";
    document.originDeviceID = "DEVICE-0";
    return document;
}

cloud::Record catalogRecord(const suitesyncdocuments::SDDocumentRecord& document,
                            const std::string& appKey) {
    cloud::Record record(std::string(Schema::RecordType::document),
                         cloud::RecordID{Schema::documentRecordName(document.id), Schema::zoneID(appKey)});
    document.write(record);
    return record;
}

// write, fsync, rename and the folder's fsync, as an atomic write does.
void bareAtomicWrite(const std::filesystem::path& path, const std::string& bytes) {
    // The staging file sits in the target's own folder, because rename replaces a file in one step
    // only within a file system.
    const auto staging = path.parent_path() / ".anchor.tmp";
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open anchor file");
    // The bytes go out in a single call, and a short write counts as a failure rather than being
    // continued.
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    // The contents are flushed before the rename, so the final name does not come to point at data
    // that has not reached the disk.
    check(::fsync(fd) == 0, "fsync");
    ::close(fd);
    check(::rename(staging.c_str(), path.c_str()) == 0, "rename");
    // The new name is an entry in the folder, so the folder has to be flushed too for the rename
    // itself to last.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

constexpr int fetchApps = 5;
constexpr int fetchRecordsPerApp = 2'000;
constexpr std::size_t thumbnailBytes = 30 * 1024;

// Fills a cloud store with five zones, times the catalogue's first fetch from it, then times a
// direct read of the same zones. Both sides must account for all 10,000 records before the times
// are reported, so a fetch that dropped records can't pass as a fast one.
void firstFetchBenchmark() {
    qmbench::CloudBenchStore server("qm-catalog-fetch-bench-");
    auto& database = server.container->privateCloudDatabase();
    const auto assets = server.folder / "written";
    std::filesystem::create_directories(assets);
    std::set<std::string> keys;
    std::vector<cloud::RecordZoneID> zones;
    for (int app = 0; app < fetchApps; ++app) {
        const std::string key = "app" + std::to_string(app);
        keys.insert(key);
        zones.push_back(Schema::zoneID(key));
        cloud::ModifyRecordZonesRequest zone;
        zone.recordZonesToSave = {cloud::RecordZone{zones.back(), std::nullopt}};
        check(database.modifyRecordZones(zone).has_value(), "zone");
        // Records are sent in batches of 400, five per application. The inner loop adds a full
        // batch each time, so fetchRecordsPerApp has to be a multiple of 400 for the totals
        // checked below to match.
        for (int start = 0; start < fetchRecordsPerApp; start += 400) {
            cloud::ModifyRecordsRequest request;
            for (int n = start; n < start + 400; ++n) {
                // The offset keeps document numbers, and with them record names and thumbnail
                // files, unique across applications: app 3 with n = 17 becomes 6017.
                auto document = catalogDocument(app * fetchRecordsPerApp + n);
                const auto file = assets / (std::to_string(app * fetchRecordsPerApp + n) + ".png");
                std::FILE* out = std::fopen(file.c_str(), "wb");
                check(out != nullptr, "thumbnail file");
                const std::string bytes(thumbnailBytes, static_cast<char>('0' + n % 10));
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                std::fclose(out);
                document.thumb = cloud::Asset(file);
                request.recordsToSave.push_back(catalogRecord(document, key));
            }
            check(database.modifyRecords(request).has_value(), "records written");
        }
    }

    // The catalogue is handed the container filled above, whatever identifier it asks for. The
    // lambda holds server by reference, so server has to outlive its use.
    suitesynccore::SuiteSyncServices services;
    services.openContainer =
        [&](const std::string&) -> cloud::Result<std::shared_ptr<cloud::Container>> {
        return server.container;
    };
    auto made = SuiteDocumentCatalog::make(keys, server.folder / "SuiteCatalog",
                                           std::string(Schema::containerIdentifier),
                                           suitesynccore::SyncEntitlementCheck::assumePresent, {},
                                           services);
    check(made.has_value(), "catalogue");
    auto catalog = *made;
    const double ours = millisecondsOf([&] {
        catalog->fetchChanges();
        // The empty block makes the timing wait for work already on the catalogue's queue; without
        // it the clock could stop while the fetch is still being applied.
        catalog->queue().sync([] {});
    });
    std::size_t listed = 0;
    for (const auto& key : keys) listed += catalog->entries(key).size();
    check(listed == fetchApps * fetchRecordsPerApp, "every record listed");
    // The catalogue is stopped before the anchor reads the same database.
    catalog->stop();

    const auto copies = server.folder / "anchor-thumbs";
    std::filesystem::create_directories(copies);
    std::size_t fetched = 0;
    const double anchor = millisecondsOf([&] {
        std::vector<std::pair<cloud::RecordZoneID, cloud::ZoneConfiguration>> request;
        for (const auto& zone : zones) request.emplace_back(zone, cloud::ZoneConfiguration{});
        cloud::FetchRecordZoneChangesCallbacks callbacks;
        // A record that fails to arrive or to parse is skipped without being counted, so it shows
        // up as a wrong total in the check after the timing. A record without a thumbnail still
        // counts.
        callbacks.recordWasChanged = [&](const cloud::RecordID& id, const cloud::Result<cloud::Record>& record) {
            if (!record) return;
            auto document = suitesyncdocuments::SDDocumentRecord::read(*record);
            if (!document) return;
            if (auto file = document->thumbnailFile())
                std::filesystem::copy_file(*file, copies / (id.recordName + ".png"),
                                           std::filesystem::copy_options::overwrite_existing);
            ++fetched;
        };
        check(database.fetchRecordZoneChanges(request, callbacks).has_value(), "anchor fetch");
    });
    check(fetched == fetchApps * fetchRecordsPerApp, "anchor fetched every record");
    report("first fetch, 5 x 2,000 with 30 KB thumbnails", ours, anchor, 1.5);
}

}  // namespace

int main() {
    firstFetchBenchmark();

    char pattern[] = "/tmp/qm-catalog-bench-XXXXXX";
    check(::mkdtemp(pattern) != nullptr, "mkdtemp");
    // mkdtemp writes the generated name into pattern, so the path can be taken only after that
    // call.
    const std::filesystem::path folder = pattern;

    auto made = SuiteDocumentCatalog::make({"ka"}, folder / "SuiteCatalog",
                                           std::string(Schema::containerIdentifier),
                                           suitesynccore::SyncEntitlementCheck::automatic, {});
    check(made.has_value(), "catalogue");
    auto catalog = *made;
    std::vector<cloud::Record> records;
    // The records are built ahead of time, so their construction is in no measurement.
    for (int n = 0; n < entryCount; ++n) records.push_back(catalogRecord(catalogDocument(n), "ka"));

    // Points at the promise of the untilSaved call in progress, or is null when nobody waits. It
    // is shared with the onChange callback and touched only under waitingMutex.
    std::promise<void>* waiting = nullptr;
    std::mutex waitingMutex;
    catalog->setOnChange([&](const std::string&) {
        std::lock_guard guard(waitingMutex);
        if (waiting) waiting->set_value();
        // Clearing the pointer makes one wait take one notification: a second onChange finds null,
        // whereas a second set_value on the same promise would throw.
        waiting = nullptr;
    });
    // Runs work and blocks until the next onChange. The promise is registered before work starts,
    // so a notification sent during work is not missed. The wait has no time limit, so work must
    // lead to an onChange.
    auto untilSaved = [&](const std::function<void()>& work) {
        std::promise<void> saved;
        auto done = saved.get_future();
        {
            std::lock_guard guard(waitingMutex);
            waiting = &saved;
        }
        work();
        done.wait();
    };
    // Loads the full list once, outside the timings. Waiting here also keeps this save's
    // notification from ending the first timed round.
    untilSaved([&] { catalog->applyFetchedRecords(records, cloud::DatabaseScope::privateDatabase); });
    check(catalog->entries("ka").size() == entryCount, "entries loaded");

    // A batch that touches the application (a deletion of no entry) saves its whole list.
    const cloud::RecordID unknown{Schema::documentRecordName(platform::UUID::random()), Schema::zoneID("ka")};
    std::vector<double> ours, anchor;
    // One snapshot serves every anchor round. It stays equal to the catalogue's list because the
    // timed deletions name an id that matches no entry.
    const auto entries = catalog->entries("ka");
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] {
            untilSaved([&] { catalog->applyFetchedDeletions({unknown}, cloud::DatabaseScope::privateDatabase); });
        }));
        // Turning the entries into JSON values is timed along with the dump and the file write.
        anchor.push_back(millisecondsOf([&] {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& entry : entries) list.push_back(entry.json());
            bareAtomicWrite(folder / "anchor.json", list.dump());
        }));
    }
    report("save of 10,000 entries", median(ours), median(anchor), 1.3);

    // The reader's copy and sort.
    ours.clear();
    anchor.clear();
    // The catalogue keeps its entries by id: the anchor sorts the same order.
    auto byID = entries;
    std::sort(byID.begin(), byID.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Adds up the sizes from both sides, so that the results are used and can be checked: 2 x 5
    // rounds x 10,000 entries = 100,000.
    std::size_t seen = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] { seen += catalog->entries("ka").size(); }));
        anchor.push_back(millisecondsOf([&] {
            // A fresh copy each round, since sorting byID itself would leave later rounds with
            // input already in order.
            std::vector<SuiteCatalogEntry> copy = byID;
            std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
                // Newest first.
                return a.modifiedAt.secondsSinceReferenceDate > b.modifiedAt.secondsSinceReferenceDate;
            });
            seen += copy.size();
        }));
    }
    check(seen == 2u * rounds * entryCount, "entries read");
    report("entries(forApp:) of 10,000", median(ours), median(anchor), 1.5);

    // Lets go of the catalogue while the mutex and pointer its callback refers to still exist, and
    // before its folder is deleted. Both were declared after it and would otherwise be destroyed
    // first.
    catalog.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

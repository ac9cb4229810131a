// The suite document catalogue against the bare work beneath it, in one run,
// with one application holding 10,000 entries (no thumbnails). Prints the
// catalogue's time, the anchor's, their ratio and the budget; the median of
// five rounds.
//   B2  one save of the application's list (a batch that touches it, timed
//       until onChange), beside nlohmann's dump of the same entries and a
//       bare write, fsync and rename of those bytes; budget anchor x 1.3
//   B3  entries(forApp:), beside a copy and std::sort of the same vector;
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
#include <string>
#include <vector>

#include "bench/suite/SuiteBenchTiming.hpp"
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

using suitebench::check;
using suitebench::median;
using suitebench::millisecondsOf;

void report(const char* name, double ours, double anchor, double budget) {
    std::printf("%s  catalogue_ms %.2f  anchor_ms %.2f  ratio %.2f  budget %.1fx  %s\n", name, ours,
                anchor, ours / anchor, budget, ours <= anchor * budget ? "within" : "OVER");
}

cloud::Record catalogRecord(int n) {
    suitesyncdocuments::SDDocumentRecord document;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    document.id = *platform::UUID::parse(id);
    document.name = "Document " + std::to_string(n) + ".txt";
    document.relativePath = "Folder " + std::to_string(n / 100) + "/" + document.name;
    document.contentType = "public.plain-text";
    document.byteSize = 1000 + n;
    document.contentHash = std::string(64, static_cast<char>('a' + n % 26));
    document.modifiedAt = platform::Date::fromReference(700'000'000.0 + n * 37 % 10'007);
    document.deviceID = "DEVICE-" + std::to_string(n % 3);
    document.deviceName = "Desk";
    document.appBuild = "42";
    document.platform = "macos";
    document.originDeviceID = "DEVICE-0";
    cloud::Record record(std::string(Schema::RecordType::document),
                         cloud::RecordID{Schema::documentRecordName(document.id), Schema::zoneID("ka")});
    document.write(record);
    return record;
}

// write, fsync, rename and the folder's fsync, as an atomic write does.
void bareAtomicWrite(const std::filesystem::path& path, const std::string& bytes) {
    const auto staging = path.parent_path() / ".anchor.tmp";
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open anchor file");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    check(::fsync(fd) == 0, "fsync");
    ::close(fd);
    check(::rename(staging.c_str(), path.c_str()) == 0, "rename");
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/qm-catalog-bench-XXXXXX";
    check(::mkdtemp(pattern) != nullptr, "mkdtemp");
    const std::filesystem::path folder = pattern;

    auto made = SuiteDocumentCatalog::make({"ka"}, folder / "SuiteCatalog",
                                           std::string(Schema::containerIdentifier),
                                           suitesynccore::SyncEntitlementCheck::automatic, {});
    check(made.has_value(), "catalogue");
    auto catalog = *made;
    std::vector<cloud::Record> records;
    for (int n = 0; n < entryCount; ++n) records.push_back(catalogRecord(n));

    std::promise<void>* waiting = nullptr;
    std::mutex waitingMutex;
    catalog->setOnChange([&](const std::string&) {
        std::lock_guard guard(waitingMutex);
        if (waiting) waiting->set_value();
        waiting = nullptr;
    });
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
    untilSaved([&] { catalog->applyFetchedRecords(records, cloud::DatabaseScope::privateDatabase); });
    check(catalog->entries("ka").size() == entryCount, "entries loaded");

    // B2: a batch that touches the application (a deletion of no entry) saves its whole list.
    const cloud::RecordID unknown{Schema::documentRecordName(platform::UUID::random()), Schema::zoneID("ka")};
    std::vector<double> ours, anchor;
    const auto entries = catalog->entries("ka");
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] {
            untilSaved([&] { catalog->applyFetchedDeletions({unknown}, cloud::DatabaseScope::privateDatabase); });
        }));
        anchor.push_back(millisecondsOf([&] {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& entry : entries) list.push_back(entry.json());
            bareAtomicWrite(folder / "anchor.json", list.dump());
        }));
    }
    report("B2 save of 10,000 entries", median(ours), median(anchor), 1.3);

    // B3: the reader's copy and sort.
    ours.clear();
    anchor.clear();
    // The catalogue keeps its entries by id: the anchor sorts the same order.
    auto byID = entries;
    std::sort(byID.begin(), byID.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::size_t seen = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] { seen += catalog->entries("ka").size(); }));
        anchor.push_back(millisecondsOf([&] {
            std::vector<SuiteCatalogEntry> copy = byID;
            std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
                return a.modifiedAt.secondsSinceReferenceDate > b.modifiedAt.secondsSinceReferenceDate;
            });
            seen += copy.size();
        }));
    }
    check(seen == 2u * rounds * entryCount, "entries read");
    report("B3 entries(forApp:) of 10,000", median(ours), median(anchor), 1.5);

    catalog.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

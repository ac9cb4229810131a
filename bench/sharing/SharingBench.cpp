// Sharing one's own folder beside its anchors, in one run; each row prints
// ours, the anchor, the ratio and the budget.
//     - sharing and stopping a folder of 1,000 photos (2,001 record pairs
//       out, 3,001 back) on the SQLite cloud store; also the cloud requests
//       made and the asset bytes the store took in. Anchor: the same pairs
//       (the large previews on the way back) moved by bare calls of the same
//       requests: fetch 20, save the same copies with all keys, delete 400
//       unchanged sources at once. Budget <= 2 x anchor, 0 asset bytes.
//     - the badge sets from 20,000 folder rows (2,000 in share zones) through
//       the sync store. Anchor: the same SELECT through the sqlite3 C API.
//     - the content gate's listing of a 20,000-file tree. Anchor: a bare
//       nftw walk of the same tree.
#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/sharing/BTFolderShareCore.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/SensitiveContentGate.hpp"
#include "app/sharing/tests/ShareRecordSeed.hpp"
#include "app/sync/SyncStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
namespace core = quillmarsh::BTFolderShareCore;
using Clock = std::chrono::steady_clock;
using librarykit::BTSchema;

std::uintmax_t folderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error))
        if (it->is_regular_file(error)) bytes += it->file_size(error);
    return bytes;
}

// Moves the records of the pairs (source, target) by bare calls in the move's
// own request sizes and forms: fetch 20, save the same copies the move saves
// (all keys, not atomic), and delete the sources 400 at a time at the end
// (atomic, unchanged records only).
void bareMove(cloud::Database& db, const std::vector<std::pair<cloud::RecordID, cloud::RecordID>>& pairs) {
    std::vector<cloud::RecordID> ids, found;
    std::map<cloud::RecordID, cloud::RecordID> targets;
    for (const auto& [from, to] : pairs) {
        ids.push_back(from);
        targets.emplace(from, to);
    }
    if (pairs.empty()) return;
    // The copies' files staged as the move stages them.
    const auto staging = core::stagingFolder(pairs.front().second.zoneID);
    std::filesystem::create_directories(staging);
    for (std::size_t at = 0; at < ids.size(); at += core::chunkSize) {
        cloud::FetchRecordsRequest fetch;
        fetch.recordIDs.assign(ids.begin() + static_cast<std::ptrdiff_t>(at),
                               ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + core::chunkSize)));
        std::vector<cloud::Record> copies;
        fetch.perRecord = [&](const cloud::RecordID& id, const cloud::Result<cloud::Record>& r) {
            if (!r) return;
            if (auto copy = core::copyRecord(*r, targets.at(id), staging, false)) {
                copies.push_back(std::move(*copy));
                found.push_back(id);
            }
        };
        (void)db.fetchRecords(fetch);
        cloud::ModifyRecordsRequest save;
        save.recordsToSave = std::move(copies);
        save.savePolicy = cloud::SavePolicy::allKeys;
        save.atomic = false;
        (void)db.modifyRecords(save);
    }
    for (std::size_t at = 0; at < found.size(); at += core::deletionBatchSize) {
        cloud::ModifyRecordsRequest remove;
        remove.recordIDsToDelete.assign(
            found.begin() + static_cast<std::ptrdiff_t>(at),
            found.begin() + static_cast<std::ptrdiff_t>(std::min(found.size(), at + core::deletionBatchSize)));
        remove.savePolicy = cloud::SavePolicy::ifServerRecordUnchanged;
        remove.atomic = true;
        (void)db.modifyRecords(remove);
    }
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
}

void benchMove() {
    auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
    if (!made) std::abort();
    auto fixture = std::move(*made);
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    auto container = fixture->container("alice", cloud::Environment::development, [&](auto inner) {
        injector = std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &fixture->clock());
        return injector;
    });
    auto& db = container->privateCloudDatabase();
    const auto library = core::zoneID(BTSchema::libraryZoneName);
    (void)core::createZone(library, db);
    (void)core::createZone(core::proxiesZoneID(library), db);

    auto unit = quillmarsh::seedShareFolder(db, library, 1000, std::string(40'000, 'x'));
    const auto share = core::zoneID(BTSchema::sharedFolderZoneName(unit.folderID));
    // Blobs the server holds, and the devices' downloaded copies.
    auto assetBytes = [&fixture] {
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(fixture->folder()))
            if (entry.path().filename() != "server") bytes += folderBytes(entry.path());
        return bytes;
    };
    const std::uintmax_t bytesBefore = assetBytes();
    const std::size_t callsBefore = injector->calls().size();
    auto start = Clock::now();
    (void)core::createZone(share, db);
    (void)core::createShare(share, "Trip", std::nullopt, core::shareType, db);
    auto out = core::migrate({unit}, library, share, db, false, false);
    auto back = core::migrate({unit}, share, library, db, true, false);
    (void)core::deleteZone(share, db);
    const double ours = msSince(start);
    const std::size_t requests = injector->calls().size() - callsBefore;
    const auto bytesAfter = assetBytes();
    if (!out || !back) std::abort();

    auto anchorUnit = quillmarsh::seedShareFolder(db, library, 1000, std::string(40'000, 'x'));
    const auto anchorShare = core::zoneID(BTSchema::sharedFolderZoneName(anchorUnit.folderID));
    // The same pairs as the move: out without the large previews, back with them.
    const auto outPairs = core::recordIDPairs(anchorUnit, library, anchorShare, false);
    const auto backPairs = core::recordIDPairs(anchorUnit, anchorShare, library, true);
    start = Clock::now();
    (void)core::createZone(anchorShare, db);
    bareMove(db, outPairs);
    bareMove(db, backPairs);
    (void)core::deleteZone(anchorShare, db);
    const double anchor = msSince(start);
    qmbench::printRow("share and stop, 1,000 photos", ours, anchor, "<= 2x anchor");
    std::printf(
        "   pairs out %d, back %d; %zu requests; asset bytes brought down to stage the copies "
        "%lld\n",
        out->total, back->total, requests,
        static_cast<long long>(bytesAfter) - static_cast<long long>(bytesBefore));
}

void benchBadges() {
    const auto folder = platform::testing::makeScratchFolder("bench-badges");
    quillmarsh::SyncStore store(folder, librarykit::BTSyncStoreLite::Environment::development);
    (void)store.perform([](librarykit::BTSyncStoreLite& lite) -> librarykit::BTSyncStoreLite::Result<void> {
        platform::UUID root = platform::UUID::random();
        for (int i = 0; i < 20'000; ++i) {
            librarykit::BTSyncStoreLite::FolderRow row;
            row.folderID = i % 100 == 0 ? (root = platform::UUID::random()) : platform::UUID::random();
            row.macPath = "/p/F" + std::to_string(i / 100) + (i % 100 ? "/S" + std::to_string(i % 100) : "");
            row.displayPath = row.macPath.substr(3);
            row.rootName = "p";
            if ((i / 100) % 10 == 0) row.zoneName = BTSchema::sharedFolderZoneName(root);
            if (auto done = lite.upsertFolder(row); !done) return done;
        }
        return {};
    });
    auto start = Clock::now();
    std::size_t found = 0;
    for (int i = 0; i < 5; ++i) {
        auto rows = store.allFolders();
        const auto sets = quillmarsh::FolderShareBadges::compute(*rows);
        found = sets.shared.size() + sets.inside.size();
    }
    const double ours = msSince(start) / 5;

    sqlite3* db = nullptr;
    sqlite3_open_v2((folder / "library.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    start = Clock::now();
    std::size_t anchorRows = 0;
    for (int i = 0; i < 5; ++i) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT folderID, macPath, displayPath, rootName, zoneName FROM folders ORDER BY displayPath",
                           -1, &statement, nullptr);
        anchorRows = 0;
        std::vector<std::string> keep;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            keep.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            keep.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 4)));
            ++anchorRows;
        }
        sqlite3_finalize(statement);
    }
    const double anchor = msSince(start) / 5;
    sqlite3_close(db);
    qmbench::printRow("badge sets from 20,000 folder rows", ours, anchor, "none given");
    std::printf("   %zu paths badged of %zu rows\n", found, anchorRows);
}

std::size_t nftwFiles = 0;
int countEntry(const char*, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F) ++nftwFiles;
    return 0;
}

void benchListing() {
    const auto folder = platform::testing::makeScratchFolder("bench-gate");
    for (int d = 0; d < 100; ++d) {
        const auto sub = folder / ("d" + std::to_string(d));
        fs::create_directory(sub);
        for (int f = 0; f < 200; ++f) {
            const int fd = ::open((sub / ("p" + std::to_string(f) + (f % 4 ? ".jpg" : ".CR3"))).c_str(),
                                  O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ::close(fd);
        }
    }
    const auto url = platform::URL::fileURL(folder.string(), true);
    (void)quillmarsh::imageFiles(url, 20'000);  // warm the directory cache for both
    auto start = Clock::now();
    std::size_t listed = 0;
    for (int i = 0; i < 5; ++i) listed = quillmarsh::imageFiles(url, 20'000).size();
    const double ours = msSince(start) / 5;
    start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        nftwFiles = 0;
        nftw(folder.c_str(), countEntry, 32, FTW_PHYS);
    }
    const double anchor = msSince(start) / 5;
    qmbench::printRow("imageFiles of a 20,000-file tree", ours, anchor, "none given");
    std::printf("   %zu listed, %zu files walked\n", listed, nftwFiles);
}

}  // namespace

int main() {
    benchMove();
    benchBadges();
    benchListing();
    return 0;
}

// The remote library browser against the bare work beneath it, in one run.
// Prints the browser's time, the anchor's, their ratio and the budget.
//      - the first refresh of 10,000 photos in 200 folders on a fresh SQLite
//        cloud store, beside reading the same zone's changes with the same
//        keys straight through Database::recordZoneChanges plus nlohmann's
//        dump of the snapshot it wrote and a bare write, fsync and rename;
//        budget anchor x 1.2
//      - loading and saving a snapshot of 100,000 photos, beside nlohmann's
//        parse and dump of the same text; budget anchor x 1.3
//      - libraries() over 5,000 folders and photos(in:) of a folder of
//        20,000 photos, beside making the same collation keys and std::sort
//        of the values by them; budget anchor x 1.5
// Each figure is the median of five rounds (the first refresh: of three).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/cloud/CloudBenchStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/remote/BTLibraryBrowser.hpp"
#include "library-kit/remote/BTLibrarySnapshot.hpp"
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"
#include "platform/Text.hpp"

namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using librarykit::BTLibraryBrowser;
using qmbench::check;
using qmbench::median;
using qmbench::millisecondsOf;

// A container over an embedded store of its own: the browser is only loaded
// and listed, never asked to reach the server.
std::shared_ptr<cloud::Container> idleContainer(const fs::path& folder) {
    cloud::ContainerConfig config;
    // The store lives in the folder the caller passes. Both callers put it inside their cache
    // folder, so removing the cache removes the store as well.
    config.store = cloud::server::SqliteStore::open(folder).value();
    return cloud::Container::open("bench", config).value();
}

// Takes medians in milliseconds. The budget is printed beside the ratio for the reader; the two
// are not compared here, and the exit code does not depend on them.
void report(const char* name, double ours, double anchor, double budget) {
    std::printf("%-34s %9.2f ms   anchor %9.2f ms   ratio %5.2f   budget %.1f\n", name, ours,
                anchor, ours / anchor, budget);
}

// Writes a neighbouring temporary file, syncs it and renames it over the target. The temporary
// file is in the same folder, so the rename stays within one file system and replaces the target
// in one step. Besides being timed as part of the anchors, this also puts the starting snapshots
// in place for the load and listing benches.
void bareAtomicWrite(const fs::path& path, const std::string& bytes) {
    const auto temporary = path.string() + ".tmp";
    // Truncation drops whatever an earlier write left under the temporary name, and mode 0600
    // keeps the file to its owner.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0, "open");
    // The bytes have to go out in one call; a short write counts as a failure.
    check(::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "write");
    ::fsync(fd);
    ::close(fd);
    // The rename comes after fsync and close, so the new name never points at data that has not
    // been synced.
    check(::rename(temporary.c_str(), path.c_str()) == 0, "rename");
}

// 200 folders of 50 photos each in the library zone, saved 400 at a time.
void publishLibrary(qmbench::CloudBenchStore& bench) {
    const cloud::RecordZoneID zone{std::string(librarykit::BTSchema::libraryZoneName)};
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{zone, std::nullopt}};
    // The zone is created first because the records below are saved into it.
    check(bench.container->privateCloudDatabase().modifyRecordZones(zones).has_value(), "zone");
    std::vector<cloud::Record> records;
    // Sends the collected records as one request and empties the list for the next batch.
    auto flush = [&] {
        cloud::ModifyRecordsRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = cloud::SavePolicy::allKeys;
        auto saved = bench.container->privateCloudDatabase().modifyRecords(request);
        // Prints the store's own description first, since the check below carries just a short
        // label.
        if (!saved) std::fprintf(stderr, "%s\n", saved.error().description.c_str());
        check(saved.has_value(), "save");
        // A moved-from vector has an unspecified content, so it is cleared before it is filled
        // again.
        records.clear();
    };
    // Makes 200 folder records and 10,000 photo records, 10,200 in all. At 400 a request that is
    // 25 full batches with 200 records left for the flush after the loop.
    for (int f = 0; f < 200; ++f) {
        librarykit::BTFolderRecord folder;
        folder.id = platform::UUID::random();
        // Twelve rolls share a year: folders 0 to 11 fall under 2000, and the last one, 199, under
        // 2016.
        folder.displayPath =
            "Archive/" + std::to_string(2000 + f / 12) + "/Roll " + std::to_string(f);
        folder.displayName = "Roll " + std::to_string(f);
        folder.rootName = "Photos";
        folder.deviceID = "DEVICE-1";
        folder.deviceName = "Studio";
        folder.photoCount = 50;
        // The folder goes into the list ahead of its photos, so it is never saved in a later
        // request than they are. A batch may still end in the middle of a folder, as 400 is not a
        // multiple of 51.
        records.push_back(folder.makeRecord(zone));
        if (records.size() == 400) flush();
        for (int p = 0; p < 50; ++p) {
            librarykit::BTAssetRecord photo;
            photo.id = platform::UUID::random();
            photo.folderID = folder.id;
            photo.fileName = "IMG_" + std::to_string(f * 50 + p) + ".CR3";
            photo.relativePath = folder.displayPath + "/" + photo.fileName;
            photo.deviceID = "DEVICE-1";
            // The size differs from photo to photo within a folder, and the fingerprint below
            // starts with it, so the fingerprints differ there too.
            photo.byteSize = 25'000'000 + p;
            photo.contentFingerprint = std::to_string(photo.byteSize) + "-0123456789abcdef";
            photo.pixelWidth = 6000;
            photo.pixelHeight = 4000;
            photo.rating = p % 6;
            // Folders start 1000 apart and their 50 photos step by one, so no two photos share a
            // capture date: folder 3, photo 7 gets 7e8 + 3007.
            photo.captureDate = platform::Date::fromReference(7e8 + f * 1000 + p);
            records.push_back(photo.newRecord(zone));
            if (records.size() == 400) flush();
        }
    }
    if (!records.empty()) flush();
}

// The library is published once, outside the timed parts, and read again in each round.
void refreshBench() {
    qmbench::CloudBenchStore bench("qm-remote-bench-");
    publishLibrary(bench);
    // Takes the browser's own key list, so that both sides ask the store for the same fields. The
    // copying into strings is done before timing starts.
    const auto keys = [] {
        std::vector<std::string> list;
        for (auto key : BTLibraryBrowser::changeFetchKeys) list.emplace_back(key);
        return list;
    }();
    std::vector<double> ours, anchor;
    for (int round = 0; round < 3; ++round) {
        // A new cache folder for each round means the browser finds no snapshot from the round
        // before, so each round measures a first refresh.
        const auto cache = bench.folder / ("cache-" + std::to_string(round));
        BTLibraryBrowser browser(bench.container, platform::UUID::random(), "bench", cache);
        ours.push_back(millisecondsOf([&] {
            auto counts = browser.refresh();
            // The second count is the photos: 200 x 50 = 10,000. A refresh that brought fewer
            // would make the time meaningless.
            check(counts && counts->second == 10'000, "refresh");
        }));
        // Reads the snapshot that the refresh has just written, so this has to follow it. Reading
        // and parsing stay outside the anchor's time; just the dump and the write are charged to
        // it.
        const auto text = *platform::FileSystem::readUTF8(cache / "library-snapshot.json");
        const auto parsed = nlohmann::json::parse(text);
        anchor.push_back(millisecondsOf([&] {
            // No token at first asks for the zone from its beginning. Each page's token then goes
            // into the next request, until a page says that nothing more is coming.
            std::optional<cloud::ServerChangeToken> token;
            std::size_t seen = 0;
            for (bool more = true; more;) {
                cloud::ZoneChangesRequest request;
                request.zoneID = {std::string(librarykit::BTSchema::libraryZoneName)};
                request.since = token;
                request.desiredKeys = keys;
                auto page = bench.container->privateCloudDatabase().recordZoneChanges(request);
                check(page.has_value(), "changes");
                seen += page->modifications.size();
                token = page->token;
                more = page->moreComing;
            }
            // The anchor counts every record, 200 folders and 10,000 photos, where the check on
            // the browser above counts photos alone.
            check(seen == 10'200, "anchor records");
            bareAtomicWrite(cache / "anchor.json", parsed.dump());
        }));
    }
    report("first refresh (10,000 photos)", median(ours), median(anchor), 1.2);
}

// Builds a snapshot in memory with the given number of photos in each folder. If folderIDs is not
// null, the new IDs are appended to it in folder order. The IDs are random, so two calls never
// give the same snapshot, and a caller that needs the same data twice has to keep the result.
librarykit::BTLibrarySnapshot bigSnapshot(int folders, int photosPerFolder,
                                          std::vector<platform::UUID>* folderIDs) {
    librarykit::BTLibrarySnapshot snapshot;
    snapshot.userRecordName = "_bench";
    for (int f = 0; f < folders; ++f) {
        librarykit::BTRemoteFolder folder;
        folder.id = platform::UUID::random();
        folder.zoneName = "BrambletonLibrary";
        folder.displayPath =
            "Archive/" + std::to_string(2000 + f % 25) + "/Roll " + std::to_string(f);
        folder.displayName = "Roll " + std::to_string(f);
        // Three roots and two devices combine into six libraries: folder 5 gets Photos 2 on
        // DEVICE-1, and folder 6 is back at Photos 0 on DEVICE-0.
        folder.rootName = "Photos " + std::to_string(f % 3);
        folder.deviceID = "DEVICE-" + std::to_string(f % 2);
        folder.deviceName = "Device " + std::to_string(f % 2);
        folder.modifiedAt = platform::Date::fromReference(7e8 + f);
        snapshot.folders.push_back(folder);
        if (folderIDs) folderIDs->push_back(folder.id);
        for (int p = 0; p < photosPerFolder; ++p) {
            librarykit::BTRemotePhoto photo;
            photo.id = platform::UUID::random();
            photo.folderID = folder.id;
            photo.zoneName = folder.zoneName;
            // 7919 shares no factor with 100,000, so the numbers are scattered yet do not repeat
            // within a folder of up to 100,000 photos: 0, 7919, 15838, and for p = 13, 102,947
            // wraps to 2947. The product is an int; at 20,000 photos it stays below 160 million.
            photo.fileName = "IMG_" + std::to_string((p * 7919) % 100'000) + ".CR3";
            photo.relativePath = folder.displayPath + "/" + photo.fileName;
            photo.deviceID = folder.deviceID;
            photo.byteSize = 25'000'000 + p;
            photo.fileModifiedAt = platform::Date::fromReference(7e8 + p);
            photo.contentFingerprint = "25000000-0123456789abcdef";
            photo.pixelWidth = 6000;
            photo.pixelHeight = 4000;
            // Photos 0, 3, 6 and so on have no capture date. The rest share at most 500 dates,
            // which makes for many ties: photos 1 and 1001 both get 7e8 + 1.
            if (p % 3) photo.captureDate = platform::Date::fromReference(7e8 + p % 500);
            photo.modifiedAt = platform::Date::fromReference(7e8 + p);
            snapshot.photos.push_back(photo);
        }
    }
    return snapshot;
}

void snapshotBench() {
    const auto cache =
        fs::temp_directory_path() / ("qm-remote-snapshot-" + platform::UUID::random().string());
    // The folder has to exist before the snapshot is written into it and the browser is opened on
    // it.
    check(librarykit::BTRemoteLibraryFiles::createPrivateDirectories(cache).has_value(), "cache");
    // 1000 folders of 100 photos. The same text is written as the browser's file and parsed by the
    // anchor, so both start from equal content.
    const auto text = bigSnapshot(1000, 100, nullptr).encode();
    bareAtomicWrite(cache / "library-snapshot.json", text);
    std::vector<double> load, save, parse, dump;
    for (int round = 0; round < 5; ++round) {
        // A new browser in each round, because one that already holds its snapshot may have
        // nothing left to load.
        BTLibraryBrowser browser(idleContainer(cache / "store"), platform::UUID::random(), "bench",
                                 cache);
        load.push_back(millisecondsOf([&] { browser.loadSnapshotIfNeeded(); }));
        // A fresh random ID belongs to no folder in the snapshot, so the listing has to come back
        // empty.
        check(browser.photos(platform::UUID::random()).empty(), "load");
        save.push_back(millisecondsOf([&] { browser.saveSnapshot(); }));
        nlohmann::json parsed;
        // The parsed value is declared outside the timed call because the dump below needs it;
        // parsing therefore has to come first.
        parse.push_back(millisecondsOf([&] { parsed = nlohmann::json::parse(text); }));
        // The anchor for saving covers the write, fsync and rename as well as the dump.
        dump.push_back(
            millisecondsOf([&] { bareAtomicWrite(cache / "anchor.json", parsed.dump()); }));
    }
    report("snapshot load (100,000 photos)", median(load), median(parse), 1.3);
    report("snapshot save (100,000 photos)", median(save), median(dump), 1.3);
    fs::remove_all(cache);
}

void listingBench() {
    const auto cache =
        fs::temp_directory_path() / ("qm-remote-listing-" + platform::UUID::random().string());
    check(librarykit::BTRemoteLibraryFiles::createPrivateDirectories(cache).has_value(), "cache");
    std::vector<platform::UUID> folderIDs;
    // The many folders and the many photos are made separately: 5,000 folders without photos, and
    // one folder with 20,000.
    auto snapshot = bigSnapshot(5000, 0, &folderIDs);
    auto big = bigSnapshot(1, 20'000, nullptr);
    // The big folder joins the others, which makes 5,001. Its photos keep its ID, so listing that
    // one folder returns all of them.
    snapshot.folders.push_back(big.folders[0]);
    snapshot.photos = big.photos;
    bareAtomicWrite(cache / "library-snapshot.json", snapshot.encode());
    BTLibraryBrowser browser(idleContainer(cache / "store"), platform::UUID::random(), "bench",
                             cache);
    browser.loadSnapshotIfNeeded();
    const auto bigFolder = big.folders[0].id;

    // The anchors make the same keys (as the listings do, at each call) and
    // sort the values by them.
    struct FolderKey {
        // The fields are filled by position below, so their order matters. The folder itself sits
        // beside its keys, so the sort moves whole values about and not indices.
        std::string library;
        std::size_t depth;
        std::string path;
        librarykit::BTRemoteFolder folder;
    };
    const auto folderKeys = [&snapshot] {
        std::vector<FolderKey> keys;
        // The library key joins device and root, as in DEVICE-1|Photos 2 for folder 5.
        for (const auto& folder : snapshot.folders)
            keys.push_back({folder.deviceID + "|" + folder.rootName, folder.pathComponents().size(),
                            platform::Text::composed(folder.displayPath), folder});
        return keys;
    };
    struct PhotoKey {
        std::string name;
        librarykit::BTRemotePhoto photo;
    };
    const auto photoKeys = [&big] {
        std::vector<PhotoKey> keys;
        for (const auto& photo : big.photos)
            keys.push_back({platform::Text::collationKey(photo.fileName), photo});
        return keys;
    };

    std::vector<double> libraries, librariesAnchor, photos, photosAnchor;
    for (int round = 0; round < 5; ++round) {
        // The check uses the result as well as guarding against a snapshot that did not load.
        libraries.push_back(
            millisecondsOf([&] { check(!browser.libraries().empty(), "libraries"); }));
        librariesAnchor.push_back(millisecondsOf([&] {
            // The keys are built anew inside the timed call. This charges their cost to the anchor
            // and gives each round an unsorted list, where a kept one would already be in order
            // after the first round.
            auto copy = folderKeys();
            std::sort(copy.begin(), copy.end(), [](const FolderKey& a, const FolderKey& b) {
                // Library first, then depth, then path. The paths here all have the form
                // Archive/year/Roll, so depth ties and the path decides within a library.
                if (a.library != b.library) return a.library < b.library;
                return a.depth != b.depth ? a.depth < b.depth : a.path < b.path;
            });
            check(!copy.empty(), "anchor");
        }));
        // The exact size shows that the whole big folder was listed, not a part of it.
        photos.push_back(
            millisecondsOf([&] { check(browser.photos(bigFolder).size() == 20'000, "photos"); }));
        photosAnchor.push_back(millisecondsOf([&] {
            auto copy = photoKeys();
            std::sort(copy.begin(), copy.end(), [](const PhotoKey& a, const PhotoKey& b) {
                const auto& da = a.photo.captureDate;
                const auto& db = b.photo.captureDate;
                if (da && db && *da != *db) return *da < *db;
                return a.name < b.name;
            });
            check(copy.size() == 20'000, "anchor");
        }));
    }
    report("libraries() (5,000 folders)", median(libraries), median(librariesAnchor), 1.5);
    report("photos(in:) (20,000 photos)", median(photos), median(photosAnchor), 1.5);
    fs::remove_all(cache);
}

}  // namespace

// The three benches pass nothing to one another, and each sets up its own store and cache folder,
// so one can be run alone or moved.
int main() {
    refreshBench();
    snapshotBench();
    listingBench();
    return 0;
}

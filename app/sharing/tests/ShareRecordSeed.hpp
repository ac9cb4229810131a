// Test and benchmark support: a folder "Trip" of the library zone in a cloud
// database, with photos (rated 3, with a 512-pixel preview of the given
// bytes and a large preview flag), their edit histories and their large
// previews in the proxies companion zone.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sharing/BTFolderShareCore.hpp"
#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {

// Saves 200 at a time; false when a save failed.
inline bool saveShareSeedRecords(platform::cloud::Database& db,
                                 const std::vector<platform::cloud::Record>& records) {
    // With 450 records the requests cover 0–199, 200–399 and 400–449; the min keeps the last one
    // inside the vector. An empty vector sends nothing and counts as success.
    for (std::size_t at = 0; at < records.size(); at += 200) {
        platform::cloud::ModifyRecordsRequest request;
        request.recordsToSave.assign(
            records.begin() + static_cast<std::ptrdiff_t>(at),
            records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + 200)));
        // Stops at the first failed batch; batches sent before it are not undone here.
        if (!db.modifyRecords(request)) return false;
    }
    return true;
}

// Returns the new folder's ID and its photos' IDs in creation order, so assetIDs[i] belongs to
// "p<i>.jpg". Without the folder record the photos still carry that folder ID, which gives a
// folder whose own record is absent from the zone.
inline BTFolderShareUnit seedShareFolder(platform::cloud::Database& db,
                                         const platform::cloud::RecordZoneID& library, int photos,
                                         const std::string& thumbBytes = "thumbnail bytes",
                                         bool withFolderRecord = true) {
    namespace cloud = platform::cloud;
    BTFolderShareUnit unit{platform::UUID::random(), {}};
    // Kept apart because the two lists belong to different zones and are saved by separate calls.
    std::vector<cloud::Record> records, proxies;
    if (withFolderRecord) {
        librarykit::BTFolderRecord folder;
        folder.id = unit.folderID;
        folder.displayName = "Trip";
        folder.displayPath = "Trip";
        folder.macPath = "/p/Trip";
        folder.rootName = "p";
        records.push_back(folder.makeRecord(library));
    }
    const auto file = platform::testing::makeScratchFolder("share-seed") / "thumb.jpg";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // any asset refers to the file. All photos share this one file.
    std::ofstream(file) << thumbBytes;
    for (int i = 0; i < photos; ++i) {
        librarykit::BTAssetRecord asset;
        asset.id = platform::UUID::random();
        asset.folderID = unit.folderID;
        asset.fileName = "p" + std::to_string(i) + ".jpg";
        asset.relativePath = asset.fileName;
        asset.hasProxy = true;
        asset.rating = 3;
        asset.thumb = cloud::Asset(file);
        records.push_back(asset.newRecord(library));
        // Each photo adds two library records, so 100 photos and the folder make 201 records,
        // which take two requests.
        records.push_back(librarykit::BTAssetHistoryRecord::make(asset.id, {}).makeRecord(library));
        librarykit::BTAssetProxyRecord proxy;
        proxy.assetID = asset.id;
        proxy.longEdge = 2048;
        proxies.push_back(proxy.newRecord(BTFolderShareCore::proxiesZoneID(library)));
        unit.assetIDs.push_back(asset.id);
    }
    // Proxies are saved only after the library records went through. A failure ends the process,
    // so no caller goes on with a half-filled database.
    if (!saveShareSeedRecords(db, records) || !saveShareSeedRecords(db, proxies)) std::abort();
    return unit;
}

}  // namespace quillmarsh

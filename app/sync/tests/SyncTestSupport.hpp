// Folder and photo rows over real files, and the session log a step writes,
// for the sync tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sync/FileFacts.hpp"
#include "app/sync/SyncStore.hpp"

namespace quillmarsh::synctest {

// A folder row for `root` in the zone.
inline void addFolder(SyncStore& store, const platform::UUID& id, const std::filesystem::path& root,
                      const std::string& zoneName) {
    librarykit::BTSyncStoreLite::FolderRow folder;
    folder.folderID = id;
    folder.macPath = root.string();
    folder.displayPath = root.string();
    folder.rootName = root.filename().string();
    folder.zoneName = zoneName;
    ASSERT_TRUE(store.perform(
        [&](librarykit::BTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
}

// The file `root`/`name` with `bytes` and its row, stored.
inline librarykit::BTSyncStoreLite::AssetRow addPhoto(SyncStore& store,
                                                      const std::filesystem::path& root,
                                                      const std::string& name,
                                                      const std::string& bytes,
                                                      const platform::UUID& folderID) {
    std::ofstream(root / name) << bytes;
    librarykit::BTSyncStoreLite::AssetRow row;
    row.assetID = platform::UUID::random();
    row.folderID = folderID;
    row.rootPath = root.string();
    row.relativePath = name;
    row.byteSize = static_cast<std::int64_t>(bytes.size());
    row.fingerprint = *contentFingerprint(root / name, row.byteSize);
    EXPECT_TRUE(store.upsertAsset(row));
    return row;
}

// What the session log received while `body` ran.
inline std::string capturedLog(const std::function<void()>& body) {
    return testing::capturedLog(body);
}

}  // namespace quillmarsh::synctest

// The shared owner of the local sync database in the data folder's "sync"
// folder. Every store call runs on its serial queue (directly when already
// on it, else the caller waits). Any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct SyncStoreError {
    enum class Kind {
        unavailable,  // no store is open
        database,     // a statement failed
    };

    Kind kind = Kind::unavailable;
    std::string detail;

    std::string description() const;
};

class SyncStore {
public:
    SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // The folder "sync" inside the program's data folder; touches no file.
    static platform::URL syncFolderURL();

    // Made on first use, never destroyed.
    static SyncStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Puts the opened store in place (the upload pipeline at launch; tests)
    // and logs what its opening migrated. Until one is installed, reads fail
    // with `unavailable`.
    void install(std::shared_ptr<librarykit::BTSyncStoreLite> database);

    // The log lines of a store's opening: only migrations that moved photos
    // or queued proxies again, and a file of a newer format.
    static std::vector<std::string> openingLogLines(const librarykit::BTSyncStoreLite& store);

    // The asset's row; callers treat an error as no row. A row whose relative
    // path has an empty, "." or ".." component or a NUL names no file below
    // its root and reads as none.
    std::expected<std::optional<librarykit::BTSyncStoreLite::AssetRow>, SyncStoreError> asset(
        const platform::UUID& id);

    // The first folder row with that path; none when there is none.
    std::expected<std::optional<librarykit::BTSyncStoreLite::FolderRow>, SyncStoreError> folder(
        std::string_view macPath);
    // The folder's photos, by relative path. Rows whose relative path names
    // no file below their root are left out, as by asset().
    std::expected<std::vector<librarykit::BTSyncStoreLite::AssetRow>, SyncStoreError> assets(
        const librarykit::BTSyncStoreLite::FolderRow& inFolder);
    // Every photo with that content fingerprint, in the store's order; rows
    // left out as by assets(inFolder).
    std::expected<std::vector<librarykit::BTSyncStoreLite::AssetRow>, SyncStoreError>
    assetsWithFingerprint(std::string_view fingerprint);

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    platform::DispatchQueue queue_;
    std::shared_ptr<librarykit::BTSyncStoreLite> database_;  // queue_
};

}  // namespace quillmarsh

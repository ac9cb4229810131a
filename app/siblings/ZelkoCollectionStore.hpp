// The Zelko collections' chunk records known here ("pieces", by zone and
// record name) and each collection's last complete state with the pieces it
// came from, mirrored in "zelko-collections.json" in the sync folder so the
// last complete state is there at the next launch. One shared instance; any
// thread: one lock guards the fields and is never held during file work or
// posting; the mirror is read once before any operation goes on, saves run
// one at a time and each writes the state current when it runs.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/folders/ZelkoCollection.hpp"
#include "platform/Date.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class ZelkoCollectionStore : public ZelkoCollectionSource {
public:
    static constexpr std::string_view mirrorFileName = "zelko-collections.json";

    using ZonePiece = std::pair<std::string, BTCollectionRecord>;  // zone name, chunk

    // Reads `mirrorFile` at the first operation; a missing, unreadable or
    // malformed file leaves the store empty, without a message. Change
    // notices go to `center` on the main queue.
    explicit ZelkoCollectionStore(
        std::filesystem::path mirrorFile,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ZelkoCollectionStore(const ZelkoCollectionStore&) = delete;
    ZelkoCollectionStore& operator=(const ZelkoCollectionStore&) = delete;

    // SharedInstance<ZelkoCollectionStore>, the mirror in
    // SyncStore::syncFolderURL(); made on first use, never destroyed.
    static ZelkoCollectionStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<ZelkoCollectionStore> makeSharedInstance();

    // Zone name, "|", the chunk's record name.
    static std::string pieceKey(std::string_view zoneName, const BTCollectionRecord& piece);

    // Fetched chunks; returns how many collections changed (saved when any).
    int ingest(const std::vector<ZonePiece>& pieces);
    struct ReconcileCounts {
        int newOrUpdated = 0;
        int removed = 0;
    };
    // Everything the start-up query read; pieces it did not return and last
    // received before `startedAt` (or never, when restored) are dropped.
    ReconcileCounts reconcile(const std::vector<ZonePiece>& queried, platform::Date startedAt);
    struct RemovalCounts {
        int removedPieces = 0;
        int vanishedCollections = 0;
    };
    RemovalCounts removePieces(const std::vector<std::string>& keys);

    std::vector<BTCollectionRecord::Assembled> assembledCollections();
    // The collections whose deviceID is non-empty and equals `deviceID`, or
    // whose libraryID is non-empty and in a non-empty `libraryIDs`.
    std::vector<BTCollectionRecord::Assembled> collections(
        std::string_view deviceID, const std::set<std::string>& libraryIDs) override;

    // Tests: the pieces known, by key.
    std::map<std::string, BTCollectionRecord> piecesForTesting();

private:
    void loadIfNeeded();
    void restore(const std::map<std::string, BTCollectionRecord>& storedPieces,
                 const std::vector<std::vector<BTCollectionRecord>>& complete);  // lock_
    int reassemble(const std::set<platform::UUID>& touched);                     // lock_
    void save();

    const std::filesystem::path mirrorFile_;
    platform::NotificationCenter& center_;
    std::once_flag loadOnce_;
    std::mutex saveLock_;  // one save at a time, taken before lock_
    std::mutex lock_;
    std::map<std::string, BTCollectionRecord> pieces_;                          // lock_
    std::map<std::string, platform::Date> receivedAt_;                          // lock_
    std::map<platform::UUID, BTCollectionRecord::Assembled> assembled_;         // lock_
    std::map<platform::UUID, std::vector<BTCollectionRecord>> completePieces_;  // lock_
};

}  // namespace quillmarsh

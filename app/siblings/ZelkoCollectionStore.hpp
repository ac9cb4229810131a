// The Zelko collections known on this machine, each in its last complete
// state, restored from "zelko-collections.json" in the sync folder on first
// use. One shared instance; any thread, guarded by the store's lock.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders/ZelkoCollection.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class ZelkoCollectionStore : public ZelkoCollectionSource {
public:
    static constexpr std::string_view mirrorFileName = "zelko-collections.json";

    // Reads `mirrorFile` at the first operation; a missing, unreadable or
    // malformed file leaves the store empty, without a message.
    explicit ZelkoCollectionStore(std::filesystem::path mirrorFile);
    ZelkoCollectionStore(const ZelkoCollectionStore&) = delete;
    ZelkoCollectionStore& operator=(const ZelkoCollectionStore&) = delete;

    // SharedInstance<ZelkoCollectionStore>, the mirror in
    // SyncStore::syncFolderURL(); made on first use, never destroyed.
    static ZelkoCollectionStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<ZelkoCollectionStore> makeSharedInstance();

    std::vector<BTCollectionRecord::Assembled> assembledCollections();
    std::vector<BTCollectionRecord::Assembled> collections(
        std::string_view libraryKey, const std::set<std::string>& libraryIDs) override;

private:
    void loadIfNeeded();

    const std::filesystem::path mirrorFile_;
    std::mutex lock_;
    bool didLoad_ = false;                                               // lock_
    std::map<platform::UUID, BTCollectionRecord::Assembled> assembled_;  // lock_
};

}  // namespace quillmarsh

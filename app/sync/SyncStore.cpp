#include "app/sync/SyncStore.hpp"

#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

std::string SyncStoreError::description() const {
    const char* what = kind == Kind::unavailable ? "the sync database cannot be opened"
                                                 : "a sync database statement failed";
    return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

SyncStore::SyncStore() : queue_("com.mossgardener.syncstore", platform::QoS::utility) {}

platform::URL SyncStore::syncFolderURL() {
    return platform::URL::fileURL((platform::Paths::applicationSupport() / "sync").string(), true);
}

SyncStore& SyncStore::shared() {
    return platform::SharedInstance<SyncStore>::get();
}

void SyncStore::install(std::shared_ptr<BTSyncStoreLite> database) {
    queue_.sync([&] { database_ = std::move(database); });
}

std::expected<std::optional<BTSyncStoreLite::AssetRow>, SyncStoreError> SyncStore::asset(
    const platform::UUID& id) {
    std::expected<std::optional<BTSyncStoreLite::AssetRow>, SyncStoreError> result =
        std::unexpected(SyncStoreError{SyncStoreError::Kind::unavailable, {}});
    queue_.sync([&] {
        if (database_) result = database_->asset(id);
    });
    return result;
}

}  // namespace quillmarsh

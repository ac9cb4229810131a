// A fresh SQLite cloud store in a temporary folder for one benchmark
// iteration: the shipped schema, one user signed in, and a "Library" zone of
// theirs; removed with the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace qmbench {

// The owner is the current-user placeholder, not a fixed account, so the same ID serves whichever
// user the container is signed in as.
inline const platform::cloud::RecordZoneID benchLibrary{
    "Library", std::string(platform::cloud::currentUserDefaultName)};

struct CloudBenchStore {
    std::filesystem::path folder;
    std::shared_ptr<platform::cloud::server::SqliteStore> store;
    std::shared_ptr<platform::cloud::Container> container;

    explicit CloudBenchStore(const std::string& prefix = "qm-cloud-bench-") {
        using namespace platform::cloud;
        // The random UUID gives each instance a folder of its own, so two can exist at once
        // without sharing a database.
        folder = std::filesystem::temp_directory_path() / (prefix + platform::UUID::random().string());
        store = *server::SqliteStore::open(folder);
        (void)server::admin::installShippedSchema(*store);
        auto user = server::admin::addUser(*store, {});
        ContainerConfig config;
        config.store = store;
        config.user = user->recordName;
        // The cache lies under the same folder, so removing that one folder takes it too.
        config.assetFolder = folder / "cache";
        container = *Container::open("iCloud.tollbridgeyards.mossgardener", config);
        ModifyRecordZonesRequest zone;
        zone.recordZonesToSave = {RecordZone{benchLibrary, std::nullopt}};
        (void)container->privateCloudDatabase().modifyRecordZones(zone);
    }
    // The container goes before the store it was given, and both before the folder that holds
    // their files. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~CloudBenchStore() {
        container.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // A copy would remove the same folder a second time, under an object still using it.
    CloudBenchStore(const CloudBenchStore&) = delete;
    CloudBenchStore& operator=(const CloudBenchStore&) = delete;
};

}  // namespace qmbench

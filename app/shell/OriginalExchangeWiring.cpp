/*
 * Connects the original exchange to the rest of the program. The ports are functions that reach
 * the sync store, the shared-folder service, the cloud container and the file system;
 * installOriginalExchange builds the shared exchange service from them and then hooks it into the
 * sync manager's neighbours. Store and shared-folder lookups fetch their service at the moment of
 * the call, not when the ports are made. In the other direction, the applier hooks pass fetched
 * records and deletions to the exchange.
 */
#include "app/shell/OriginalExchangeWiring.hpp"

#include <memory>
#include <mutex>

#include "app/originals/OriginalExchangeService.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/HostName.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {
namespace {

namespace cloud = platform::cloud;
using Lite = librarykit::BTSyncStoreLite;

// Flattens a failed read and a row that does not exist into the same none, so code behind the
// ports cannot tell them apart.
template <class T>
std::optional<T> rowOrNone(const SyncStore::Result<std::optional<T>>& row) {
    return row ? *row : std::nullopt;
}

}  // namespace

OriginalExchangePorts programOriginalExchangePorts() {
    OriginalExchangePorts p;
    // Opens the container on first use and keeps it for later calls. The lock sits behind a
    // shared_ptr because a closure holding a std::mutex directly could not be copied; the lambda
    // is mutable because it stores the container in its own capture.
    p.container =
        [container = std::shared_ptr<cloud::Container>(),
         lock = std::make_shared<std::mutex>()]() mutable -> std::shared_ptr<cloud::Container> {
        if (!platform::Entitlements::process().includesContainer(
                platform::Entitlements::programContainer))
            return nullptr;
        std::lock_guard guard(*lock);
        if (!container) {
            auto opened = cloud::Container::fromSettings(
                std::string(platform::Entitlements::programContainer));
            // A failure is not remembered, so the next call tries to open the container again.
            if (!opened) return nullptr;
            container = *opened;
        }
        return container;
    };
    p.deviceUUID = []() -> std::optional<platform::UUID> {
        auto id = SyncStore::shared().deviceUUID();
        return id ? std::optional(*id) : std::nullopt;
    };
    p.asset = [](const platform::UUID& id) { return rowOrNone(SyncStore::shared().asset(id)); };
    p.assetInFolder = [](const std::string& folder, const std::string& name) {
        auto row = SyncStore::shared().perform(
            [&](Lite& lite) { return lite.asset(std::string_view(folder), name); });
        return row ? *row : std::nullopt;
    };
    p.folderAt = [](const std::string& path) {
        return rowOrNone(SyncStore::shared().folder(std::string_view(path)));
    };
    p.folderWithID = [](const platform::UUID& id) {
        return rowOrNone(SyncStore::shared().folder(id));
    };
    p.foldersInZone = [](const std::string& zone) {
        auto rows = SyncStore::shared().folders(std::string_view(zone));
        // A failed read looks like a zone without folders: both give an empty list.
        return rows ? *rows : std::vector<Lite::FolderRow>{};
    };
    p.folderZoneNames = [] {
        auto names = SyncStore::shared().zoneNamesByFolderID();
        return names ? *names : std::map<platform::UUID, std::string>{};
    };
    p.mirroredEntryContaining = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().entry(url);
    };
    p.mirroredEntryHolding = [](const platform::UUID& id) {
        return SharedFolderParticipantService::shared().entry(id);
    };
    p.mirroredAssetID = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().assetEntry(url);
    };
    p.mirroredDisplayName = [](const std::string& zone) {
        return SharedFolderParticipantService::shared().displayName(zone);
    };
    // The catalogue's queue never waits for the exchange, so the exchange may
    // wait for it.
    p.installMirroredOriginal = [](const platform::UUID& id, const platform::URL& from) {
        auto& service = SharedFolderParticipantService::shared();
        std::optional<platform::URL> installed;
        // sync returns after the block has run, so the locals captured by reference are still
        // alive and installed is set before it is returned.
        service.work().sync([&] { installed = service.installOriginal(id, from); });
        return installed;
    };
    p.installFile = [](const std::filesystem::path& from, const std::filesystem::path& root,
                       const std::filesystem::path& relative) -> std::expected<void, std::string> {
        auto done = installFileAtomically(from, root, relative);
        if (!done) return std::unexpected(done.error().description());
        return {};
    };
    p.computerName = [] { return platform::computerName(); };
    return p;
}

void installOriginalExchange(LibrarySyncManager::Neighbours& neighbours) {
    // The hooks below look up the shared service each time they run, so they reach whichever
    // instance is current then.
    platform::SharedInstance<OriginalExchangeService>::replace(
        std::make_shared<OriginalExchangeService>(programOriginalExchangePorts()));
    neighbours.startOriginals = [] { OriginalExchangeService::shared().start(); };
    neighbours.pollOriginals = [] { OriginalExchangeService::shared().sweepOpenRequests(); };
    // The hook already there is kept and wrapped, not dropped. It runs first, so other services it
    // sets stay, while originalsIntake and originalsDeletions are overwritten with the ones below.
    auto applier = std::move(neighbours.applierServices);
    neighbours.applierServices = [applier](XMPSyncApplier::Services& services) {
        // There may have been no earlier hook, and calling an empty std::function throws.
        if (applier) applier(services);
        services.originalsIntake = [](const std::vector<cloud::Record>& records,
                                      cloud::DatabaseScope scope) {
            OriginalExchangeService::shared().applyFetchedRecords(records, static_cast<int>(scope));
        };
        services.originalsDeletions = [](const std::vector<cloud::RecordID>& ids) {
            OriginalExchangeService::shared().applyDeletedRecordIDs(ids);
        };
    };
}

}  // namespace quillmarsh

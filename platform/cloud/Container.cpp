#include "platform/cloud/Container.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Paths.hpp"
#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Entitlements.hpp"
#include "platform/cloud/server/Model.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/SqliteStore.hpp"

namespace platform::cloud {

Result<std::shared_ptr<Container>> Container::open(std::string identifier, ContainerConfig config) {
    if (!config.clock) config.clock = Clock::sharedPointer();
    std::shared_ptr<server::Store> store = config.store;
    if (!store) {
        auto sqlite = server::SqliteStore::openExisting(config.sqliteFolder);
        if (!sqlite) return std::unexpected(sqlite.error());
        store = *sqlite;
    }
    std::shared_ptr<Container> container(new Container(identifier, config));
    auto model = server::Model::make(store, identifier, config.environment, config.user,
                                     *container->config_.clock);
    if (!model) return std::unexpected(model.error());
    container->model_ = *model;
    if (!config.shareBaseURL.empty()) container->model_->setShareBaseURL(config.shareBaseURL);
    std::weak_ptr<server::Model> weak = *model;
    container->assets_ = std::make_shared<AssetCache>(
        config.assetFolder,
        [weak](const Asset& asset, const AssetCache::Sink& sink) -> Result<void> {
            auto model = weak.lock();
            if (!model) return fail(CloudErrorCode::assetFileNotFound);
            return model->readBlob(asset, sink);
        },
        *container->config_.clock);
    container->model_->setAssetSource(container->assets_);
    container->transport_ = container->model_;
    if (config.transport) container->transport_ = config.transport(container->model_);
    // Hints only hasten fetches: a store that cannot give them syncs by polls.
    std::shared_ptr<ChangeHints> hints;
    if (config.changeHints) {
        if (auto made = store->changeHints()) hints = *made;
    }
    for (auto [slot, scope] : {std::pair{&container->private_, DatabaseScope::privateDatabase},
                               std::pair{&container->shared_, DatabaseScope::sharedDatabase},
                               std::pair{&container->public_, DatabaseScope::publicDatabase}})
        *slot =
            std::make_unique<Database>(container->transport_, scope, container->session_,
                                       scope == DatabaseScope::publicDatabase ? nullptr : hints);
    return container;
}

Result<std::shared_ptr<Container>> Container::fromSettings(std::string identifier) {
    auto settings = CloudSettings::load();
    if (!settings) return std::unexpected(settings.error());
    ContainerConfig config;
    config.environment = Entitlements::process().detectEnvironment().first;
    config.clock = Clock::sharedPointer();
    config.assetFolder = Paths::caches() / "CloudAssets";
    config.shareBaseURL = settings->shareLinkBase();
    config.changeHints = settings->notify;
    if (settings->backend == CloudSettings::Backend::postgresql) {
        auto store = server::PgStore::open(settings->conninfo());
        if (!store) return std::unexpected(store.error());
        config.store = *store;
        config.user = settings->pgUser;
        // The role signs in; its user's record name comes from the server.
        auto t = (*store)->begin(false);
        if (!t) return std::unexpected(t.error());
        auto users = (*t)->users();
        if (!users || users->size() != 1) return fail(CloudErrorCode::notAuthenticated);
        config.user = users->front().recordName;
    } else {
        config.sqliteFolder = settings->container;
        config.user = settings->user;
    }
    return open(std::move(identifier), std::move(config));
}

Result<AccountStatus> Container::accountStatus(Stop stop) {
    if (!session_->current) return AccountStatus::noAccount;
    auto user = transport_->currentUser(stop);
    if (!user) {
        switch (user.error().code) {
            case CloudErrorCode::notAuthenticated:
                return AccountStatus::noAccount;
            case CloudErrorCode::operationCancelled:
                return std::unexpected(user.error());
            default:
                return AccountStatus::couldNotDetermine;
        }
    }
    return user->disabled ? AccountStatus::restricted : AccountStatus::available;
}

Result<RecordID> Container::userRecordID(Stop stop) {
    if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
    {
        std::lock_guard lock(mutex_);
        if (userRecordID_) return *userRecordID_;
    }
    auto user = transport_->currentUser(stop);
    if (!user) return std::unexpected(user.error());
    if (user->disabled) return fail(CloudErrorCode::notAuthenticated);
    std::lock_guard lock(mutex_);
    userRecordID_ = RecordID{user->recordName, RecordZoneID{}};
    if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
    return *userRecordID_;
}

Result<ShareParticipant> Container::shareParticipant(const LookupInfo& address, Stop stop) {
    if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
    if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
    return transport_->lookupParticipant(address, stop);
}

std::optional<std::string> shareLinkToken(std::string_view url) {
    // The token follows "/share/"; a fragment or query never reaches the server.
    constexpr std::string_view marker = "/share/";
    const auto at = url.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view token = url.substr(at + marker.size());
    token = token.substr(0, token.find_first_of("#?/"));
    const bool wellFormed =
        token.size() == 22 && std::ranges::all_of(token, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
    if (!wellFormed) return std::nullopt;
    return std::string(token);
}

Result<ShareMetadata> Container::shareMetadata(const std::string& url, Stop stop) {
    if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
    if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
    const auto token = shareLinkToken(url);
    if (!token) return fail(CloudErrorCode::unknownItem, "Unknown share link");
    auto metadata = transport_->shareMetadata(*token, stop);
    if (metadata) metadata->containerIdentifier = identifier_;
    return metadata;
}

Result<void> Container::acceptShares(std::span<const ShareMetadata> shares, PerShare perShare,
                                     Stop stop) {
    std::vector<PartialError> failures;
    for (const auto& metadata : shares) {
        Result<void> outcome = [&]() -> Result<void> {
            if (stop.stop_requested()) return fail(CloudErrorCode::operationCancelled);
            if (!session_->current) return fail(CloudErrorCode::notAuthenticated);
            return transport_->acceptShare(metadata, stop);
        }();
        if (perShare) perShare(metadata, outcome);
        if (!outcome) failures.push_back({metadata.zoneID, outcome.error()});
    }
    if (!failures.empty()) return std::unexpected(CloudError::partial(std::move(failures)));
    return {};
}

void Container::accountEnded() {
    session_->current = false;
}

std::shared_ptr<Container> programCloudContainer() {
    static std::mutex lock;
    static std::shared_ptr<Container> container;
    std::lock_guard guard(lock);
    if (!platform::Entitlements::process().includesContainer(
            platform::Entitlements::programContainer))
        return nullptr;
    if (!container) {
        auto opened =
            Container::fromSettings(std::string(platform::Entitlements::programContainer));
        if (!opened) return nullptr;
        container = *opened;
    }
    return container;
}

Database* programPrivateDatabase() {
    const auto container = programCloudContainer();
    return container ? &container->privateCloudDatabase() : nullptr;
}

}  // namespace platform::cloud

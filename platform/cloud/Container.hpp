// A cloud container for one signed-in user in one environment: its three
// databases, the account's status and user record, and the clock every wait
// on it reads. Thread-safe; calls block and never run on the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"
#include "platform/cloud/AssetCache.hpp"
#include "platform/cloud/Database.hpp"
#include "platform/cloud/Transport.hpp"

namespace platform::cloud {

namespace server {
class Model;
class Store;
}  // namespace server

struct ContainerConfig {
    // The embedded store's folder (container.sqlite and assets/), as
    // `cloudctl init` made it: a folder without one is left alone (5).
    std::filesystem::path sqliteFolder;
    // The signed-in user's record name.
    std::string user;
    Environment environment = Environment::development;
    std::shared_ptr<Clock> clock;
    // Downloaded assets.
    std::filesystem::path assetFolder;
    // Wraps the server model (the fault injector in tests).
    std::function<std::shared_ptr<Transport>(std::shared_ptr<Transport>)> transport;
    // A store made by the caller in place of sqliteFolder's.
    std::shared_ptr<server::Store> store;
    // Where share links point (CloudSettings::shareLinkBase()); empty: this computer's.
    std::string shareBaseURL;
    // Whether sync engines hear of the store's writes before their poll
    // (cloud.json's "notify").
    bool changeHints = true;
};

// The token of a share link: the 22 characters of [A-Za-z0-9_-] after its
// last "/share/", up to a query, fragment or "/"; none for any other text.
std::optional<std::string> shareLinkToken(std::string_view url);

class Container {
public:
    static Result<std::shared_ptr<Container>> open(std::string identifier, ContainerConfig config);
    // The signed-in account of cloud.json, in the environment the program's
    // entitlements decide, on the shared clock; 9 without usable settings,
    // 5 when they name a folder that holds no container.
    static Result<std::shared_ptr<Container>> fromSettings(std::string identifier);

    const std::string& containerIdentifier() const { return identifier_; }
    Environment environment() const { return config_.environment; }
    Database& privateCloudDatabase() { return *private_; }
    Database& sharedCloudDatabase() { return *shared_; }
    Database& publicCloudDatabase() { return *public_; }
    const Clock& clock() const { return *config_.clock; }
    // For waits (Clock::waitUntil) on the container's time.
    Clock& clock() { return *config_.clock; }
    Transport& transport() { return *transport_; }

    Result<AccountStatus> accountStatus(Stop stop = {});
    // Asked once, then answered from the signed-in identity; 9 once the
    // account is no longer the signed-in one.
    Result<RecordID> userRecordID(Stop stop = {});

    // The participant a share may add for an e-mail address or a phone number
    // (one of them): 11 when no account on the server has it.
    Result<ShareParticipant> shareParticipant(const LookupInfo& address, Stop stop = {});

    // What a share link opens for the signed-in user, whatever the link's
    // base: 11 for an unknown link, another environment's, or an invitation
    // the user lacks.
    Result<ShareMetadata> shareMetadata(const std::string& url, Stop stop = {});

    // Accepts each share in order, telling `perShare` how each went: 2 with
    // the failed ones when any failed (30: accepted before).
    using PerShare = std::function<void(const ShareMetadata&, const Result<void>&)>;
    Result<void> acceptShares(std::span<const ShareMetadata> shares, PerShare perShare = {},
                              Stop stop = {});

    // The account this container answers for is gone (another user or none):
    // every call on it fails with 9 from now on.
    void accountEnded();

private:
    Container(std::string identifier, ContainerConfig config)
        : identifier_(std::move(identifier)), config_(std::move(config)) {}

    std::string identifier_;
    ContainerConfig config_;
    std::shared_ptr<server::Model> model_;
    std::shared_ptr<AssetCache> assets_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<AccountSession> session_ = std::make_shared<AccountSession>();
    std::unique_ptr<Database> private_, shared_, public_;
    std::mutex mutex_;
    std::optional<RecordID> userRecordID_;
};

// The program's own container, opened once from the settings; none without
// the entitlement or when it cannot be opened.
std::shared_ptr<Container> programCloudContainer();
// That container's private database; none where the container is.
Database* programPrivateDatabase();

}  // namespace platform::cloud

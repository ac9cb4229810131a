#include "platform/cloud/testing/BackendFixture.hpp"

#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace platform::cloud::testing {

std::string backendName(Backend backend) {
    return backend == Backend::sqlite ? "sqlite" : "postgresql";
}

Result<std::unique_ptr<BackendFixture>> BackendFixture::make(Backend backend,
                                                             std::shared_ptr<TestClock> clock) {
    std::unique_ptr<BackendFixture> fixture(new BackendFixture());
    if (clock) fixture->clock_ = std::move(clock);
    fixture->folder_ = platform::testing::makeScratchFolder("cloud");
    if (backend != Backend::sqlite)
        return fail(CloudErrorCode::networkUnavailable, "No PostgreSQL store in this build");
    auto store = server::SqliteStore::open(fixture->folder_ / "server");
    if (!store) return std::unexpected(store.error());
    fixture->store_ = *store;
    if (auto r = server::admin::installShippedSchema(*fixture->store_); !r)
        return std::unexpected(r.error());
    for (auto [name, given] :
         {std::pair{"alice", "Alice"}, std::pair{"bob", "Bob"}, std::pair{"carol", "Carol"}}) {
        server::admin::NewUser user;
        user.email = std::string(name) + "@example.org";
        user.phone = "+39 0" + std::to_string(fixture->users_.size() + 1);
        user.givenName = given;
        user.familyName = "Tester";
        auto row = server::admin::addUser(*fixture->store_, user);
        if (!row) return std::unexpected(row.error());
        fixture->users_[name] = row->recordName;
    }
    return fixture;
}

std::shared_ptr<Container> BackendFixture::container(
    const std::string& user, Environment environment,
    std::function<std::shared_ptr<Transport>(std::shared_ptr<Transport>)> transport) {
    ContainerConfig config;
    config.store = store_;
    config.user = users_.count(user) ? users_.at(user) : user;
    config.environment = environment;
    config.clock = clock_;
    config.assetFolder = folder_ / ("device-" + std::to_string(++devices_)) / "CloudAssets";
    config.transport = std::move(transport);
    auto container = Container::open(containerIdentifier, std::move(config));
    return container ? *container : nullptr;
}

void BackendFixture::withoutProductionFields(const std::vector<std::string>& fields) {
    (void)server::admin::removeProductionFields(*store_, fields);
}

}  // namespace platform::cloud::testing

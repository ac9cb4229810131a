// A fresh container for one test on one store: users alice, bob and carol,
// the shipped schema in both environments, a TestClock shared by every
// container it opens, and scratch folders that go with it. Test thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/server/FieldCodec.hpp"
#include "platform/cloud/server/PgStore.hpp"
#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::testing {

enum class Backend { sqlite, postgresql };
std::string backendName(Backend backend);

class BackendFixture {
public:
    ~BackendFixture();
    inline static const std::string containerIdentifier = "iCloud.tollbridgeyards.mossgardener";

    // Whether a store that cannot be reached may skip its test rather than
    // fail it: PostgreSQL without a test server (QM_TEST_PG), outside CI.
    static bool maySkipUnreachable(Backend backend);
    // None with a reason when the store cannot be reached.
    // Containers read `clock` (a fresh TestClock when none).
    static Result<std::unique_ptr<BackendFixture>> make(Backend backend,
                                                        std::shared_ptr<TestClock> clock = nullptr);

    // A device of `user` ("alice", "bob", "carol"): its own asset folder;
    // `changeHints` as cloud.json's "notify".
    std::shared_ptr<Container> container(
        const std::string& user, Environment environment = Environment::development,
        std::function<std::shared_ptr<Transport>(std::shared_ptr<Transport>)> transport = {},
        bool changeHints = true);
    const std::string& recordName(const std::string& user) const { return users_.at(user); }

    // Takes "Type.field" entries out of the Production schema.
    void withoutProductionFields(const std::vector<std::string>& fields);

    // The administrator's store (row security does not apply to it).
    server::Store& store() { return *store_; }
    // PostgreSQL: the administrator's libpq connection string to the test's
    // own database (none on SQLite).
    std::optional<std::string> adminConninfo() const;
    // PostgreSQL: a libpq connection string that signs in as `user` (none on SQLite).
    std::optional<std::string> conninfo(const std::string& user);
    std::shared_ptr<server::Store> storePointer() { return store_; }
    // PostgreSQL: a libpq connection string of a new public reader's role
    // (none on SQLite).
    std::optional<std::string> publicReaderConninfo();
    // The store as the public gallery service reads it: the SQLite file
    // opened for reading only, or PostgreSQL signed in as a public reader.
    Result<std::shared_ptr<server::Store>> publicReaderStore();
    TestClock& clock() { return *clock_; }

    // Writes `count` live public records of `type` made by `user`, named
    // "<target>-<i>", each referring to `target` through the queryable
    // `field` beside `fields`, straight into the store in one transaction, as
    // saves would index them but past any limit: a bulk that saves one by
    // one would take minutes to make.
    Result<void> seedPublicReferrers(const std::string& user, Environment environment,
                                     const std::string& type, const std::string& field,
                                     const std::string& target, std::int64_t count,
                                     server::Fields fields = {});
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::shared_ptr<server::Store> store_;
    std::string adminConninfo_, database_;  // PostgreSQL: the test's own database
    std::map<std::string, std::shared_ptr<server::Store>> userStores_;  // by record name
    std::map<std::string, server::PgStore::LoginRole> logins_;
    std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
    std::map<std::string, std::string> users_;
    int devices_ = 0;
};

}  // namespace platform::cloud::testing

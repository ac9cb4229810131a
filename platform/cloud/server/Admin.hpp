// What an administrator does to a container, for cloudctl and tests: users,
// the schema (install, deploy Development into Production, take fields out of
// Production), expiring every change token and purging a zone. Each call is
// one write transaction; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::server::admin {

struct NewUser {
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::optional<std::int64_t> quotaBytes;
};

// A user with a new record name ("_" + 32 random hex digits).
Result<UserRow> addUser(Store& store, const NewUser& user);
Result<std::vector<UserRow>> listUsers(Store& store);
// Installs schema JSON ({"version":1,"types":{T:{"recordNameQueryable",
// "fields":{f:{"type","queryable"}}}}}) into both environments, adding only;
// 12 for JSON of another form.
Result<void> installSchema(Store& store, std::string_view json);
Result<void> installShippedSchema(Store& store);
// Copies Development's types, fields and indexes into Production, adding only.
Result<void> deploySchema(Store& store);
// Removes "Type.field" entries from Production.
Result<void> removeProductionFields(Store& store, const std::vector<std::string>& fields);
// Drops tombstones older than 30 days at `now`; tokens from before them
// expire. Then the blobs that no live record holds and that were stored
// over an hour ago go (Store::collectBlobs).
Result<std::int64_t> collectGarbage(Store& store, Date now);
// Every token handed out so far answers 21 from now on.
Result<void> expireTokens(Store& store);
// Deletes a zone as a purge: its readers see the deletion with reason purged.
Result<void> purgeZone(Store& store, Environment environment, const std::string& ownerRecordName,
                       const std::string& zoneName);

}  // namespace platform::cloud::server::admin

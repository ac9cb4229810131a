/*
 * Runs administrator operations against a Store. Those that change rows pass a callback to
 * inWrite, which opens the write transaction and commits only when the callback succeeds. Store
 * calls return a Result, and lookups put an optional inside it, so the code checks first for a
 * store error and then for an absent row. Some input is checked while writes are already under
 * way; an error then leaves before the commit.
 */
#include "platform/cloud/server/Admin.hpp"

#include <nlohmann/json.hpp>

#include "platform/SHA256.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/Random.hpp"

namespace platform::cloud::server::admin {

namespace {

// Gives f an open write transaction and commits after it succeeds. An error from begin, f or
// commit goes to the caller, so success means the commit went through. f returns no value; results
// leave it through captured variables.
template <class F>
Result<void> inWrite(Store& store, F&& f) {
    auto t = store.begin(true);
    if (!t) return std::unexpected(t.error());
    // Returning here skips the commit, so a callback that fails halfway has none of its writes
    // committed.
    if (auto r = f(**t); !r) return r;
    return (*t)->commit();
}

}  // namespace

// Checks the new row against the existing users and inserts it within the same write transaction.
// The caller gets the row insertUser returned, not the local one.
Result<UserRow> addUser(Store& store, const NewUser& user) {
    UserRow row;
    auto name = randomHex(16);
    if (!name) return std::unexpected(name.error());
    row.recordName = "_" + *name;
    row.email = user.email;
    row.phone = user.phone;
    row.givenName = user.givenName;
    row.familyName = user.familyName;
    row.quotaBytes = user.quotaBytes;
    // A Result needs some content before the callback runs; insertUser's outcome replaces this
    // error. A callback that stops earlier makes r an error, which is returned first.
    Result<UserRow> made = fail(CloudErrorCode::internalError);
    auto r = inWrite(store, [&](Transaction& t) -> Result<void> {
        // A second user with the address of another would make lookups by
        // it ambiguous; the store's unique columns would refuse it unnamed.
        auto users = t.users();
        if (!users) return std::unexpected(users.error());
        for (const auto& other : *users) {
            // E-mail addresses match without regard to case, phone numbers only exactly. Both
            // sides must be present, so users without an address do not clash.
            if (user.email && other.email &&
                Text::lowercased(*other.email) == Text::lowercased(*user.email))
                return fail(CloudErrorCode::invalidArguments,
                            "The user " + other.recordName + " already has the e-mail address " +
                                *other.email);
            if (user.phone && other.phone && *other.phone == *user.phone)
                return fail(CloudErrorCode::invalidArguments, "The user " + other.recordName +
                                                                  " already has the phone number " +
                                                                  *other.phone);
        }
        made = t.insertUser(row);
        if (!made) return std::unexpected(made.error());
        return {};
    });
    // Must come before made is returned: after a failed commit, made still holds a row that was
    // not committed.
    if (!r) return std::unexpected(r.error());
    return made;
}

Result<std::vector<UserRow>> listUsers(Store& store) {
    auto t = store.begin(false);
    if (!t) return std::unexpected(t.error());
    return (*t)->users();
}

// Checks the outer form before a transaction opens, then each type and field as it is written. A
// bad field in the last type fails the whole call uncommitted, though earlier types were already
// put.
Result<void> installSchema(Store& store, std::string_view text) {
    // With exceptions off, text that does not parse gives a discarded value, which the check below
    // refuses.
    auto j = nlohmann::json::parse(text, nullptr, false);
    auto invalid = [] { return fail(CloudErrorCode::invalidArguments, "Not a container schema"); };
    // nlohmann's value() throws on a member of another kind; read flags through this.
    auto flag = [](const nlohmann::json& object, const char* key) {
        // A missing member and one that is not a boolean both read as false, so "queryable": 1
        // does not count as true.
        auto it = object.find(key);
        return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    auto version = j.is_object() ? j.find("version") : j.end();
    // contains must come before j["types"], since operator[] on a non-const object would insert a
    // missing member as null. A version written 1.0 is refused, because it parses as a
    // floating-point number.
    if (j.is_discarded() || !j.is_object() || version == j.end() || !version->is_number_integer() ||
        version->get<int>() != 1 || !j.contains("types") || !j["types"].is_object())
        return invalid();
    return inWrite(store, [&](Transaction& t) -> Result<void> {
        for (const auto& [type, entry] : j["types"].items()) {
            if (!entry.is_object() || !entry.contains("fields") || !entry["fields"].is_object())
                return invalid();
            bool byName = flag(entry, "recordNameQueryable");
            for (auto env : {Environment::development, Environment::production}) {
                if (auto r = t.putType(env, type, byName); !r) return r;
                for (const auto& [field, definition] : entry["fields"].items()) {
                    if (!definition.is_object() || !definition.contains("type") ||
                        !definition["type"].is_string())
                        return invalid();
                    auto parsed = parseTypeName(definition["type"].get<std::string>());
                    if (!parsed) return invalid();
                    FieldSchema schema{*parsed, flag(definition, "queryable")};
                    if (auto r = t.putField(env, type, field, schema); !r) return r;
                }
            }
        }
        return {};
    });
}

Result<void> installShippedSchema(Store& store) {
    return installSchema(store, containerSchemaJSON());
}

// Reads Development and writes Production in one transaction, so a failure partway commits no part
// of the deployment.
Result<void> deploySchema(Store& store) {
    return inWrite(store, [&](Transaction& t) -> Result<void> {
        auto development = t.schema(Environment::development);
        if (!development) return std::unexpected(development.error());
        for (const auto& entry : *development) {
            if (auto r = t.putType(Environment::production, entry.type, entry.recordNameQueryable);
                !r)
                return r;
            for (const auto& [field, schema] : entry.fields) {
                auto existing = t.field(Environment::production, entry.type, field);
                if (!existing) return std::unexpected(existing.error());
                // A field that Production already has with another type is passed over without an
                // error: a string there stays a string even if Development now says int64. With
                // the same type it is put again, carrying Development's queryable flag.
                if (*existing && (*existing)->type != schema.type) continue;
                if (auto r = t.putField(Environment::production, entry.type, field, schema); !r)
                    return r;
            }
        }
        return {};
    });
}

Result<void> removeProductionFields(Store& store, const std::vector<std::string>& fields) {
    return inWrite(store, [&](Transaction& t) -> Result<void> {
        for (const auto& name : fields) {
            // Splits at the first dot, so "A.b.c" means field "b.c" of type "A". One entry without
            // a dot fails the call, and removals made before it are not committed.
            auto dot = name.find('.');
            if (dot == std::string::npos) return fail(CloudErrorCode::invalidArguments);
            if (auto r = t.removeField(Environment::production, name.substr(0, dot),
                                       name.substr(dot + 1));
                !r)
                return r;
        }
        return {};
    });
}

// Works in two steps: tombstones in a write transaction, then blobs directly on the store. The
// count returned is of tombstones only.
Result<std::int64_t> collectGarbage(Store& store, Date now) {
    std::int64_t purged = 0;
    auto r = inWrite(store, [&](Transaction& t) -> Result<void> {
        auto n = t.purgeTombstones(now.addingSeconds(-30 * 86400.0).secondsSinceReferenceDate);
        if (!n) return std::unexpected(n.error());
        purged = *n;
        return {};
    });
    if (!r) return std::unexpected(r.error());
    // Runs after the commit above. If it fails, the caller gets the error, but the tombstones are
    // already purged.
    if (auto blobs = store.collectBlobs(now.addingSeconds(-3600).secondsSinceReferenceDate); !blobs)
        return std::unexpected(blobs.error());
    return purged;
}

// Raises zone and database floors in one transaction, so neither kind is committed without the
// other.
Result<void> expireTokens(Store& store) {
    return inWrite(store, [&](Transaction& t) -> Result<void> {
        if (auto r = t.raiseZoneFloors(); !r) return r;
        return t.raiseDatabaseFloors();
    });
}

// Looks for the zone among the owner's own zones. An unknown owner gives unknownItem, an unknown
// zone zoneNotFound.
Result<void> purgeZone(Store& store, Environment environment, const std::string& ownerRecordName,
                       const std::string& zoneName) {
    return inWrite(store, [&](Transaction& t) -> Result<void> {
        auto owner = t.userByRecordName(ownerRecordName);
        if (!owner) return std::unexpected(owner.error());
        if (!*owner) return fail(CloudErrorCode::unknownItem);
        auto zone = t.zone(environment, (*owner)->userID, zoneName);
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) return fail(CloudErrorCode::zoneNotFound);
        if (auto r = t.deleteZone((*zone)->zonePK); !r) return r;
        auto database = t.database(environment, (*owner)->userID, DatabaseScope::privateDatabase);
        if (!database) return std::unexpected(database.error());
        // The event needs the new sequence number, so the bump comes first. It names the zone by
        // name and owner, not by zonePK, whose row has just been deleted.
        auto seq = t.bumpDatabase(database->databaseID);
        if (!seq) return std::unexpected(seq.error());
        return t.addDatabaseEvent(database->databaseID,
                                  DatabaseEvent{*seq, zoneName, (*owner)->userID, "purged"});
    });
}

}  // namespace platform::cloud::server::admin

/*
 * Carries out a store's transaction as SQL, with one class for both SQLite and PostgreSQL. A
 * Statement prepares the text, takes its values in order and steps through the rows, which small
 * readers turn into row structs. Where row security would stand in the way of another user's rows,
 * PostgreSQL is asked through a database function instead of plain SQL. Zone reads note the owner,
 * which putRecord later needs to choose its path. The connection arrives with a transaction begun
 * and goes back through a callback when the object dies, rolled back unless commit succeeded.
 */
#include "platform/cloud/server/SqlTransaction.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include "platform/cloud/server/Random.hpp"

namespace platform::cloud::server {

namespace {

// One prepared statement and its cursor. The bind calls carry no position, so they must come in
// the order of the parameters and before the first step. Columns count from 0 and are readable
// only after a step that gave true. A numbered parameter such as ?1 may stand several times in the
// text and is still bound once.
class Statement {
public:
    Statement(SqlConnection& db, std::string_view sql) : cursor_(db.prepare(sql)) {}

    Statement& bind(std::string_view text) {
        cursor_->bindText(text);
        return *this;
    }
    // Needed beside the string_view overload: a char pointer converts to bool more readily than to
    // a class type, so without this a literal would be bound as 1.
    Statement& bind(const char* text) { return bind(std::string_view(text)); }
    Statement& bind(const std::string& text) { return bind(std::string_view(text)); }
    Statement& bind(std::int64_t value) {
        cursor_->bindInteger(value);
        return *this;
    }
    // A plain int would otherwise convert equally well to the 64-bit, double and bool overloads,
    // and the call would be ambiguous.
    Statement& bind(int value) { return bind(static_cast<std::int64_t>(value)); }
    Statement& bind(double value) {
        cursor_->bindReal(value);
        return *this;
    }
    // Flags are stored as the integers 0 and 1 on both databases, which is why the readers test
    // them with != 0 and the SQL compares them with 0 or 1.
    Statement& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    // An empty optional becomes SQL NULL, which keeps "not given" apart from empty text or 0.
    // lookupUser depends on it: its SQLite text tests ?1 IS NOT NULL.
    template <class T>
    Statement& bind(const std::optional<T>& value) {
        if (value) return bind(*value);
        cursor_->bindNull();
        return *this;
    }

    // True while a row is current, false once there are no more. An error is neither, so callers
    // check for it before they look at the flag.
    Result<bool> step() { return cursor_->step(); }
    // Steps once and drops the answer, so it fits statements whose rows nobody needs. An update
    // that matched no row is a success here; methods that must know use RETURNING and read the
    // row.
    Result<void> run() {
        auto r = step();
        if (!r) return std::unexpected(r.error());
        return {};
    }

    std::string text(int column) const { return cursor_->text(column); }
    std::optional<std::string> optionalText(int column) const {
        if (cursor_->isNull(column)) return std::nullopt;
        return text(column);
    }
    std::int64_t integer(int column) const { return cursor_->integer(column); }
    std::optional<std::int64_t> optionalInteger(int column) const {
        if (cursor_->isNull(column)) return std::nullopt;
        return integer(column);
    }
    double real(int column) const { return cursor_->real(column); }

private:
    std::unique_ptr<SqlCursor> cursor_;
};

// The spelling stored in the env columns and used in the filters on them. readZone and
// removeParticipant turn it back by comparing with "development", so another spelling here would
// leave the stored rows unfound.
std::string envText(Environment environment) {
    return environment == Environment::development ? "development" : "production";
}

// The order is a contract with readUser, which reads by position: a column added or moved here has
// to move there too. notify_key is left out, so no UserRow read through this list carries it.
constexpr const char* userColumns =
    "user_id, record_name, email, phone, given_name, family_name, quota_bytes, disabled";

UserRow readUser(const Statement& s) {
    UserRow user;
    user.userID = s.integer(0);
    user.recordName = s.text(1);
    user.email = s.optionalText(2);
    user.phone = s.optionalText(3);
    user.givenName = s.optionalText(4);
    user.familyName = s.optionalText(5);
    user.quotaBytes = s.optionalInteger(6);
    user.disabled = s.integer(7) != 0;
    return user;
}

// The columns others may see of a user: key, record name and names.
UserRow readPersonNames(const Statement& s) {
    // Email, phone, quota and the disabled flag keep the struct's defaults here, so a row from
    // this reader says nothing about them.
    UserRow user;
    user.userID = s.integer(0);
    user.recordName = s.text(1);
    user.givenName = s.optionalText(2);
    user.familyName = s.optionalText(3);
    return user;
}

// Read by position in readZone. sharedZone's own select gives these six first and the permission
// as column 6, and the shared_zone function has to do the same, so the order here binds them too.
constexpr const char* zoneColumns = "zone_pk, env, owner_id, zone_name, change_seq, floor_seq";

ZoneRow readZone(const Statement& s) {
    ZoneRow zone;
    zone.zonePK = s.integer(0);
    zone.environment =
        s.text(1) == "development" ? Environment::development : Environment::production;
    zone.ownerID = s.integer(2);
    zone.zoneName = s.text(3);
    zone.changeSeq = s.integer(4);
    zone.floorSeq = s.integer(5);
    return zone;
}

// Serves twice: as the select list that readRecord reads by position, and as the insert list of
// putRecord, whose twelve placeholders and bind calls follow the same order. A new column needs a
// change in all of these and in putRecord's update list, or an overwrite would keep the old value.
constexpr const char* recordColumns =
    "zone_pk, record_name, record_type, seq, change_tag, deleted, fields, field_bytes, "
    "created_at, created_by, modified_at, modified_by";

RecordRow readRecord(const Statement& s) {
    RecordRow row;
    row.zonePK = s.integer(0);
    row.recordName = s.text(1);
    row.recordType = s.text(2);
    row.seq = s.integer(3);
    row.changeTag = s.text(4);
    row.deleted = s.integer(5) != 0;
    row.fields = s.text(6);
    row.fieldBytes = s.integer(7);
    row.createdAt = s.real(8);
    row.createdBy = s.integer(9);
    row.modifiedAt = s.real(10);
    row.modifiedBy = s.integer(11);
    return row;
}

// Takes the first row and looks no further. Three outcomes stay apart: an error, a success holding
// nothing (no row) and a success holding a value. Where the column itself may be NULL, callers
// make T an optional, so that no row and a row with NULL remain different, as nextSeq needs.
template <class T, class Read>
Result<std::optional<T>> one(Statement& s, Read read) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<T>{};
    return std::optional<T>(read(s));
}

// Steps to the end and hands over the list only then. An error after some rows returns the error
// alone, so a caller cannot take part of a list for the whole.
template <class T, class Read>
Result<std::vector<T>> all(Statement& s, Read read) {
    std::vector<T> out;
    for (;;) {
        auto row = s.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        out.push_back(read(s));
    }
}

// One open transaction on a connection it owns until its end. It does not begin the transaction
// itself, so the connection must come with that done. Where postgres_ picks between two texts for
// the same question, both must give the same columns in the same order, because one reader serves
// both.
class SqlTransaction final : public Transaction {
public:
    // `lock` is appended to the zone reads of a write transaction where the
    // store needs it (" FOR UPDATE"), so the zone is held before its records are read.
    SqlTransaction(std::unique_ptr<SqlConnection> connection, std::string lock, bool postgres,
                   std::function<void(std::unique_ptr<SqlConnection>)> giveBack)
        : connection_(std::move(connection)),
          db_(*connection_),
          lock_(std::move(lock)),
          postgres_(postgres),
          giveBack_(std::move(giveBack)) {}
    // The rollback comes before the connection goes back, so its next user does not inherit an
    // open transaction. The result of ROLLBACK is ignored, as a destructor has nobody to report
    // to. The connection is given back either way: after a commit, after a failure, or when the
    // transaction was simply dropped.
    ~SqlTransaction() override {
        if (!done_) (void)db_.execute("ROLLBACK");
        giveBack_(std::move(connection_));
    }

    Result<void> commit() override {
        auto r = db_.execute("COMMIT");
        if (!r) return r;
        // Set only once COMMIT has succeeded. A failed one returns above, and the destructor then
        // still rolls back.
        done_ = true;
        return {};
    }
    // A request that goes on past failed records sets one savepoint per
    // record: SQLite keeps the two statements prepared.
    Result<void> savepoint() override { return control("SAVEPOINT item"); }
    Result<void> releaseSavepoint() override { return control("RELEASE item"); }
    Result<void> rollbackToSavepoint() override {
        // ROLLBACK TO undoes the work but leaves the savepoint itself in place, so it has to be
        // released as well, or the next savepoint() would nest a second "item" inside it. The
        // order matters too: releasing first would keep the failed record's changes.
        auto r = db_.execute("ROLLBACK TO item");
        if (!r) return r;
        return db_.execute("RELEASE item");
    }

    Result<void> control(const char* sql) {
        if (postgres_) return db_.execute(sql);
        return Statement(db_, sql).run();
    }

    Result<std::string> meta(const std::string& key) override {
        Statement s(db_, "SELECT value FROM meta WHERE key = ?");
        s.bind(key);
        auto row = one<std::string>(s, [](const Statement& st) { return st.text(0); });
        if (!row) return std::unexpected(row.error());
        // A key that was never set reads as empty text, not as an error, so callers cannot tell it
        // from a key set to empty.
        return row->value_or("");
    }
    Result<void> setMeta(const std::string& key, const std::string& value) override {
        Statement s(db_,
                    "INSERT INTO meta (key, value) VALUES (?, ?) "
                    "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        return s.bind(key).bind(value).run();
    }

    // The column name goes into the SQL text as it is, because a name cannot be a parameter. The
    // four callers pass fixed literals, and a new caller must do the same; only the value is
    // bound. The comparison is exact for emails too, whereas lookupUser's SQLite text ignores
    // their case.
    Result<std::optional<UserRow>> userWhere(const char* column, const auto& value) {
        std::string sql =
            std::string("SELECT ") + userColumns + " FROM users WHERE " + column + " = ?";
        Statement s(db_, sql);
        s.bind(value);
        return one<UserRow>(s, readUser);
    }
    Result<std::optional<UserRow>> userByID(std::int64_t userID) override {
        return userWhere("user_id", userID);
    }
    Result<std::optional<UserRow>> userByRecordName(const std::string& name) override {
        return userWhere("record_name", name);
    }
    Result<std::optional<UserRow>> userByEmail(const std::string& email) override {
        return userWhere("email", email);
    }
    Result<std::optional<UserRow>> userByPhone(const std::string& phone) override {
        return userWhere("phone", phone);
    }
    Result<UserRow> insertUser(UserRow user) override {
        // The name of the user's notice channel: whoever knows it hears of
        // their writes, so it comes from the system's secret generator.
        auto notifyKey = randomHex(16);
        if (!notifyKey) return std::unexpected(notifyKey.error());
        Statement s(
            db_,
            "INSERT INTO users (record_name, email, phone, given_name, family_name, "
            "quota_bytes, disabled, notify_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING user_id");
        s.bind(user.recordName).bind(user.email).bind(user.phone).bind(user.givenName);
        s.bind(user.familyName).bind(user.quotaBytes).bind(user.disabled);
        s.bind(*notifyKey);
        auto id = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!id) return std::unexpected(id.error());
        if (!*id) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        // The caller's row is returned with only the new key filled in; it is not read back. The
        // generated notice key stays in the table and is not part of what the caller gets.
        user.userID = **id;
        return user;
    }

    Result<std::vector<UserRow>> users() override {
        Statement s(db_, std::string("SELECT ") + userColumns + " FROM users ORDER BY user_id");
        return all<UserRow>(s, readUser);
    }

    Result<std::optional<UserRow>> lookupUser(const std::optional<std::string>& email,
                                              const std::optional<std::string>& phone) override {
        // Either value may be empty, and an empty one matches nobody. In the SQLite text, key 0
        // and disabled users are passed over, and when the email and the phone belong to two
        // people the lower key wins: of users 4 and 9 the answer is 4. Only the columns of
        // readPersonNames are asked for, so the finder does not learn the other contact data.
        Statement s(db_,
                    postgres_
                        ? "SELECT user_id, record_name, given_name, family_name FROM "
                          "lookup_participant(?1, ?2)"
                        : "SELECT user_id, record_name, given_name, family_name FROM users WHERE "
                          "user_id <> 0 AND disabled = 0 AND ((?1 IS NOT NULL AND "
                          "lower(email) = lower(?1)) OR (?2 IS NOT NULL AND phone = ?2)) "
                          "ORDER BY user_id LIMIT 1");
        s.bind(email).bind(phone);
        return one<UserRow>(s, readPersonNames);
    }
    Result<std::optional<UserRow>> zoneOwner(std::int64_t zonePK) override {
        Statement s(db_, postgres_
                             ? "SELECT user_id, record_name, given_name, family_name FROM "
                               "share_owner(?)"
                             : "SELECT u.user_id, u.record_name, u.given_name, u.family_name "
                               "FROM zones z JOIN users u ON u.user_id = z.owner_id "
                               "WHERE z.zone_pk = ?");
        s.bind(zonePK);
        return one<UserRow>(s, readPersonNames);
    }
    Result<std::string> recordNameOf(std::int64_t userID) override {
        // A user who is not found gives empty text either way: coalesce turns a NULL from the
        // function into '', and in the SQLite text no row comes back and value_or supplies it.
        Statement s(db_, postgres_ ? "SELECT coalesce(record_name_of(?), '')"
                                   : "SELECT record_name FROM users WHERE user_id = ?");
        s.bind(userID);
        auto row = one<std::string>(s, [](const Statement& st) { return st.text(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or("");
    }

    Result<DatabaseRow> database(Environment environment, std::int64_t userID,
                                 DatabaseScope scope) override {
        // Makes the row on first use, then reads it. The insert comes first and ignores a
        // conflict, so a second call ends at the same row with its counters untouched. The select
        // is then expected to find one, and an empty answer is an internal error. A call that
        // looks like a read may therefore write.
        Statement insert(db_,
                         "INSERT INTO databases (env, user_id, scope) VALUES (?, ?, ?) "
                         "ON CONFLICT DO NOTHING");
        insert.bind(envText(environment)).bind(userID).bind(static_cast<int>(scope));
        if (auto r = insert.run(); !r) return std::unexpected(r.error());
        Statement s(db_,
                    "SELECT db_id, change_seq, floor_seq FROM databases "
                    "WHERE env = ? AND user_id = ? AND scope = ?");
        s.bind(envText(environment)).bind(userID).bind(static_cast<int>(scope));
        auto row = one<DatabaseRow>(s, [](const Statement& st) {
            return DatabaseRow{st.integer(0), st.integer(1), st.integer(2)};
        });
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        return **row;
    }
    Result<std::vector<std::pair<DatabaseScope, DatabaseRow>>> databases(
        Environment environment, std::int64_t userID) override {
        // Lists what exists and creates nothing, unlike database(): a scope the user has no row
        // for is simply absent from the list.
        Statement s(db_,
                    "SELECT scope, db_id, change_seq, floor_seq FROM databases "
                    "WHERE env = ? AND user_id = ?");
        s.bind(envText(environment)).bind(userID);
        return all<std::pair<DatabaseScope, DatabaseRow>>(s, [](const Statement& st) {
            return std::pair(static_cast<DatabaseScope>(st.integer(0)),
                             DatabaseRow{st.integer(1), st.integer(2), st.integer(3)});
        });
    }
    // Raises the counter and reads the new value in one statement, so no other caller can get the
    // same number in between: from 7 the caller gets 8. The id must belong to an existing row, as
    // those from database() do; otherwise nothing is returned and the call fails.
    Result<std::int64_t> bumpDatabase(std::int64_t databaseID) override {
        Statement s(db_,
                    "UPDATE databases SET change_seq = change_seq + 1 WHERE db_id = ? "
                    "RETURNING change_seq");
        s.bind(databaseID);
        auto row = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        return **row;
    }
    Result<void> stampZone(std::int64_t databaseID, std::int64_t zonePK,
                           std::int64_t seq) override {
        // One row per database and zone, holding the latest number only. A zone stamped at 5 and
        // then at 8 is listed once by stampedZones: asked with 6 it appears, asked with 8 it does
        // not, as that comparison is strict.
        Statement s(db_,
                    "INSERT INTO zone_stamps (db_id, zone_pk, db_seq) VALUES (?, ?, ?) "
                    "ON CONFLICT (db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq");
        return s.bind(databaseID).bind(zonePK).bind(seq).run();
    }
    Result<void> stampParticipants(std::int64_t zonePK) override {
        if (postgres_) {
            Statement s(db_, "SELECT stamp_participants(?)");
            s.bind(zonePK);
            // Only success or failure counts here: the reader ignores the function's column and
            // gives a constant 0.
            auto done = one<std::int64_t>(s, [](const Statement&) { return std::int64_t{0}; });
            if (!done) return std::unexpected(done.error());
            return {};
        }
        constexpr const char* accepted =
            "FROM participants p JOIN zones z ON z.zone_pk = p.zone_pk WHERE p.zone_pk = ? AND "
            "p.acceptance = 2";
        // Three steps in a fixed order: make the missing databases, raise their counters, then
        // stamp the zone with the raised value. A participant's database at 9 goes to 10 and the
        // zone is stamped 10. Stamping before raising would write 9, which a reader already at 9
        // would skip. Participants whose acceptance is not 2, such as those who left, are not
        // touched.
        Statement made(db_, std::string("INSERT INTO databases (env, user_id, scope) SELECT z.env, "
                                        "p.user_id, 3 ") +
                                accepted + " ON CONFLICT DO NOTHING");
        if (auto r = made.bind(zonePK).run(); !r) return r;
        Statement bumped(db_, std::string("UPDATE databases SET change_seq = change_seq + 1 WHERE "
                                          "scope = 3 AND (env, user_id) IN (SELECT z.env, "
                                          "p.user_id ") +
                                  accepted + ")");
        if (auto r = bumped.bind(zonePK).run(); !r) return r;
        // The filter is spelled out again instead of taken from accepted, because the zone key is
        // needed both as a stored value and in the filter. With ?1 in both places it is bound
        // once.
        Statement stamped(db_,
                          std::string("INSERT INTO zone_stamps (db_id, zone_pk, db_seq) SELECT "
                                      "db_id, ?1, change_seq FROM databases WHERE scope = 3 "
                                      "AND (env, user_id) IN (SELECT z.env, p.user_id ") +
                              "FROM participants p JOIN zones z ON z.zone_pk = p.zone_pk "
                              "WHERE p.zone_pk = ?1 AND p.acceptance = 2) ON CONFLICT "
                              "(db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq");
        return stamped.bind(zonePK).run();
    }
    Result<void> addDatabaseEvent(std::int64_t databaseID, const DatabaseEvent& event) override {
        // The zone is named by name and owner rather than by key, so the event can still be read
        // when the zone, or the participant's access to it, is gone. The number in the event
        // should come fresh from bumpDatabase, as in removeParticipant, so that databaseEvents
        // asked with the previous number finds it.
        Statement s(db_,
                    "INSERT INTO db_events (db_id, db_seq, zone_name, owner_id, reason) "
                    "VALUES (?, ?, ?, ?, ?)");
        s.bind(databaseID).bind(event.seq).bind(event.zoneName).bind(event.ownerID);
        return s.bind(event.reason).run();
    }
    Result<std::vector<std::int64_t>> stampedZones(std::int64_t databaseID,
                                                   std::int64_t seq) override {
        Statement s(db_,
                    "SELECT zone_pk FROM zone_stamps WHERE db_id = ? AND db_seq > ? "
                    "ORDER BY db_seq");
        s.bind(databaseID).bind(seq);
        return all<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
    }
    Result<std::vector<DatabaseEvent>> databaseEvents(std::int64_t databaseID,
                                                      std::int64_t seq) override {
        Statement s(db_,
                    "SELECT db_seq, zone_name, owner_id, reason FROM db_events "
                    "WHERE db_id = ? AND db_seq > ? ORDER BY db_seq");
        s.bind(databaseID).bind(seq);
        return all<DatabaseEvent>(s, [](const Statement& st) {
            return DatabaseEvent{st.integer(0), st.text(1), st.integer(2), st.text(3)};
        });
    }
    Result<void> raiseDatabaseFloors() override {
        // Both right-hand sides read the old row, so counter and floor end up equal: a counter of
        // 7 with a floor of 2 becomes 8 and 8. Numbers given out before are then below the floor.
        // There is no filter, so the databases of both environments are raised. raiseZoneFloors
        // does the same for zones.
        Statement s(db_,
                    "UPDATE databases SET change_seq = change_seq + 1, floor_seq = change_seq + 1");
        return s.run();
    }

    Result<std::optional<ZoneRow>> zone(Environment environment, std::int64_t ownerID,
                                        const std::string& zoneName) override {
        // With lock_ set, the row stays locked until this transaction ends, so two writers that
        // both read the zone first take turns, and the second sees the counter the first left
        // behind. A zone that does not exist locks nothing.
        Statement s(db_, std::string("SELECT ") + zoneColumns +
                             " FROM zones WHERE env = ? AND owner_id = ? AND zone_name = ?" +
                             lock_);
        s.bind(envText(environment)).bind(ownerID).bind(zoneName);
        return remembered(one<ZoneRow>(s, readZone));
    }
    Result<std::optional<ZoneRow>> zoneByPK(std::int64_t zonePK) override {
        Statement s(db_,
                    std::string("SELECT ") + zoneColumns + " FROM zones WHERE zone_pk = ?" + lock_);
        s.bind(zonePK);
        return remembered(one<ZoneRow>(s, readZone));
    }
    // The owners of the zones read, so putRecord knows a participant's write.
    Result<std::optional<ZoneRow>> remembered(Result<std::optional<ZoneRow>> zone) {
        // A failed read or a missing zone adds nothing to the map, and the result passes through
        // unchanged in each case.
        if (zone && *zone) zoneOwners_[(*zone)->zonePK] = (*zone)->ownerID;
        return zone;
    }
    Result<std::vector<ZoneRow>> zones(Environment environment, std::int64_t ownerID) override {
        // A plain listing: no lock is taken and no owner noted, so a writer still has to read its
        // zone through zone() or zoneByPK().
        Statement s(db_, std::string("SELECT ") + zoneColumns +
                             " FROM zones WHERE env = ? AND owner_id = ? ORDER BY zone_name");
        s.bind(envText(environment)).bind(ownerID);
        return all<ZoneRow>(s, readZone);
    }
    Result<ZoneRow> insertZone(Environment environment, std::int64_t ownerID,
                               const std::string& zoneName) override {
        Statement s(
            db_, "INSERT INTO zones (env, owner_id, zone_name) VALUES (?, ?, ?) RETURNING zone_pk");
        s.bind(envText(environment)).bind(ownerID).bind(zoneName);
        auto pk = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!pk) return std::unexpected(pk.error());
        if (!*pk) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        // Only the key is read back. Counter and floor are given as 0 without asking, so the table
        // has to start both there. The owner is not noted either, and until the zone is read
        // putRecord takes its direct path, the one for an owner's own zone.
        return ZoneRow{**pk, environment, ownerID, zoneName, 0, 0};
    }
    Result<void> deleteZone(std::int64_t zonePK) override {
        // The stamps go first, so no stampedZones answer is left with the key of a deleted zone.
        // Nothing here tells a database that the zone went; events are added separately through
        // addDatabaseEvent.
        Statement stamps(db_, "DELETE FROM zone_stamps WHERE zone_pk = ?");
        if (auto r = stamps.bind(zonePK).run(); !r) return r;
        Statement s(db_, "DELETE FROM zones WHERE zone_pk = ?");
        return s.bind(zonePK).run();
    }
    Result<std::int64_t> nextSeq(std::int64_t zonePK) override {
        // Row security lets participants read a shared zone, not change it:
        // the definer function takes the number for those who may write.
        Statement s(db_, postgres_ ? "SELECT next_zone_seq(?)"
                                   : "UPDATE zones SET change_seq = change_seq + 1 WHERE "
                                     "zone_pk = ? RETURNING change_seq");
        s.bind(zonePK);
        // Two kinds of empty have different meanings: no row becomes zoneNotFound, while a row
        // with NULL is the function's refusal and becomes permissionFailure. That is why an
        // optional sits within an optional, and why the value needs three stars: one for the
        // result, one for the row and one for the column.
        auto row = one<std::optional<std::int64_t>>(
            s, [](const Statement& st) { return st.optionalInteger(0); });
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(CloudError::make(CloudErrorCode::zoneNotFound));
        if (!**row) return std::unexpected(CloudError::make(CloudErrorCode::permissionFailure));
        return ***row;
    }
    Result<void> raiseZoneFloors() override {
        Statement s(db_,
                    "UPDATE zones SET change_seq = change_seq + 1, floor_seq = change_seq + 1");
        return s.run();
    }

    Result<std::optional<RecordRow>> record(std::int64_t zonePK,
                                            const std::string& recordName) override {
        // Tombstones are returned too, with deleted set, so a caller that wants live records only
        // has to check the flag.
        Statement s(db_, std::string("SELECT ") + recordColumns +
                             " FROM records WHERE zone_pk = ? AND record_name = ?");
        s.bind(zonePK).bind(recordName);
        return one<RecordRow>(s, readRecord);
    }
    // Writes the record and replaces what the side tables say about it. The path depends on the
    // zone's owner, which is known only if zone(), zoneByPK() or sharedZone() read it earlier in
    // this transaction; a participant's write needs that read. In a PostgreSQL zone of owner 5,
    // modifiedBy 5 writes directly and modifiedBy 9 goes through the function. The public zone,
    // owner 0, is written directly whoever modifies it.
    Result<void> putRecord(const RecordRow& row, const std::vector<IndexEntry>& index,
                           const std::vector<std::string>& targets,
                           const std::vector<std::string>& hashes) override {
        // On PostgreSQL a participant writes another owner's zone through the
        // definer function alone, which reads the record's blobs from its fields.
        if (auto owner = zoneOwners_.find(row.zonePK); postgres_ && owner != zoneOwners_.end() &&
                                                       owner->second != 0 &&
                                                       owner->second != row.modifiedBy) {
            // The lists travel as JSON text: index entries as pairs, like [["field","value"]], and
            // targets as a flat array of names. Starting from array() makes an empty index dump as
            // [] and not as null. The creation time, the creator and hashes are not passed on this
            // path.
            nlohmann::json entries = nlohmann::json::array(), names = targets;
            for (const auto& entry : index) entries.push_back({entry.field, entry.value});
            Statement s(db_, "SELECT put_shared_record(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(row.zonePK).bind(row.recordName).bind(row.recordType).bind(row.seq);
            s.bind(row.changeTag).bind(row.deleted).bind(row.fields).bind(row.fieldBytes);
            s.bind(row.modifiedAt).bind(entries.dump()).bind(names.dump());
            return s.run();
        }
        // The update list leaves out only the two key columns, so an existing record is
        // overwritten whole, created_at and created_by included. A caller that saves a record
        // again must therefore pass its old creation values along.
        Statement s(db_, std::string("INSERT INTO records (") + recordColumns +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (zone_pk, "
                             "record_name) DO UPDATE SET record_type = excluded.record_type, "
                             "seq = excluded.seq, change_tag = excluded.change_tag, deleted = "
                             "excluded.deleted, fields = excluded.fields, field_bytes = "
                             "excluded.field_bytes, created_at = excluded.created_at, created_by = "
                             "excluded.created_by, modified_at = excluded.modified_at, "
                             "modified_by = excluded.modified_by");
        s.bind(row.zonePK).bind(row.recordName).bind(row.recordType).bind(row.seq);
        s.bind(row.changeTag).bind(row.deleted).bind(row.fields).bind(row.fieldBytes);
        s.bind(row.createdAt).bind(row.createdBy).bind(row.modifiedAt).bind(row.modifiedBy);
        if (auto r = s.run(); !r) return r;
        // The upsert does not touch the side tables, so the old entries must go first; otherwise a
        // field changed from a to b would be found under both values. With empty lists the record
        // ends up without entries, and unreferencedBlobs counts on that for tombstones, as it does
        // not look at records.deleted.
        for (const char* table : {"record_index", "record_refs", "record_assets"}) {
            Statement clear(db_, std::string("DELETE FROM ") + table +
                                     " WHERE zone_pk = ? AND record_name = ?");
            if (auto r = clear.bind(row.zonePK).bind(row.recordName).run(); !r) return r;
        }
        // ON CONFLICT DO NOTHING in these three loops lets the lists hold duplicates: a record
        // that names one blob in two fields gets one record_assets row. The index rows carry the
        // record type of this save, because queries search by zone, type, field and value.
        for (const auto& entry : index) {
            Statement add(db_,
                          "INSERT INTO record_index (zone_pk, record_type, field, "
                          "value, record_name) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
            add.bind(row.zonePK).bind(row.recordType).bind(entry.field).bind(entry.value);
            if (auto r = add.bind(row.recordName).run(); !r) return r;
        }
        for (const auto& target : targets) {
            Statement add(db_,
                          "INSERT INTO record_refs (zone_pk, record_name, "
                          "target_name) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
            if (auto r = add.bind(row.zonePK).bind(row.recordName).bind(target).run(); !r) return r;
        }
        for (const auto& hash : hashes) {
            Statement add(db_,
                          "INSERT INTO record_assets (zone_pk, record_name, sha256) "
                          "VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
            if (auto r = add.bind(row.zonePK).bind(row.recordName).bind(hash).run(); !r) return r;
        }
        return {};
    }
    Result<std::vector<RecordRow>> changes(std::int64_t zonePK, std::int64_t afterSeq,
                                           std::size_t limit) override {
        // Strictly after afterSeq and in order of seq, so the last row's seq is where the next
        // page starts. A record has one row with its latest number: saved at 3 and again at 7, it
        // comes once, at 7, for a reader at 5. Tombstones are included, which is how a reader
        // learns of deletions.
        Statement s(db_, std::string("SELECT ") + recordColumns +
                             " FROM records WHERE zone_pk = ? AND seq > ? ORDER BY seq LIMIT ?");
        s.bind(zonePK).bind(afterSeq).bind(static_cast<std::int64_t>(limit));
        return all<RecordRow>(s, readRecord);
    }
    Result<std::vector<RecordRow>> liveRecords(std::int64_t zonePK,
                                               const std::optional<std::string>& type,
                                               const std::optional<IndexEntry>& match,
                                               const std::string& afterName,
                                               std::size_t limit) override {
        if (match) return indexedRecords(zonePK, type.value_or(""), *match, afterName, limit);
        std::string sql = std::string("SELECT ") + recordColumns + " FROM records r";
        if (type) {
            sql += " WHERE zone_pk = ? AND deleted = 0 AND record_type = ?";
        } else {
            sql += " WHERE zone_pk = ? AND deleted = 0";
        }
        // Pages go on from a name, not from an offset, so records added or deleted between two
        // pages do not shift the rest. The bind calls below must follow the same branch as the
        // text: four parameters with a type, three without.
        sql += " AND record_name > ? ORDER BY record_name LIMIT ?";
        Statement s(db_, sql);
        s.bind(zonePK);
        if (type) s.bind(*type);
        s.bind(afterName).bind(static_cast<std::int64_t>(limit));
        return all<RecordRow>(s, readRecord);
    }
    // Walked in the query index's own order from the last name a page gave,
    // the rows then read by their names: a page reads what it returns,
    // however many rows match, whatever plan the statistics suggest.
    Result<std::vector<RecordRow>> indexedRecords(std::int64_t zonePK, const std::string& type,
                                                  const IndexEntry& match, std::string after,
                                                  std::size_t limit) {
        std::vector<RecordRow> rows;
        // Each round asks the index for as many names as rows are still missing. With a limit of
        // 10, ten names of which eight give live rows leave two wanted, and the second round asks
        // for two. Both queries sort by name, so the appended pages stay in order. A limit of 0
        // makes no query at all.
        while (rows.size() < limit) {
            const std::size_t wanted = limit - rows.size();
            Statement names(db_,
                            "SELECT record_name FROM record_index WHERE zone_pk = ? AND "
                            "record_type = ? AND field = ? AND value = ? AND record_name > ? "
                            "ORDER BY record_name LIMIT ?");
            names.bind(zonePK).bind(type).bind(match.field).bind(match.value).bind(after);
            names.bind(static_cast<std::int64_t>(wanted));
            auto found = all<std::string>(names, [](const Statement& st) { return st.text(0); });
            if (!found) return std::unexpected(found.error());
            // Also keeps the IN list below from being built for no names: its text already holds
            // one placeholder, which would then have no value.
            if (found->empty()) break;
            std::string sql = std::string("SELECT ") + recordColumns +
                              " FROM records WHERE zone_pk = ? AND deleted = 0 AND "
                              "record_type = ? AND record_name IN (?";
            // One placeholder for each further name, so three names make (?, ?, ?). The names
            // themselves are bound, like other values.
            for (std::size_t n = 1; n < found->size(); ++n) sql += ", ?";
            sql += ") ORDER BY record_name";
            Statement read(db_, sql);
            read.bind(zonePK).bind(type);
            for (const auto& name : *found) read.bind(name);
            auto page = all<RecordRow>(read, readRecord);
            if (!page) return std::unexpected(page.error());
            rows.insert(rows.end(), std::make_move_iterator(page->begin()),
                        std::make_move_iterator(page->end()));
            // Fewer names than asked for means that the index has no more, so another round would
            // find nothing.
            if (found->size() < wanted) break;
            // Goes on from the last name of the index, not from the last row read. Names whose row
            // was filtered out have to be passed as well, or the next round could ask for them
            // again and the loop might not end.
            after = found->back();
        }
        return rows;
    }
    Result<std::int64_t> indexedCount(std::int64_t zonePK, const std::string& type,
                                      const IndexEntry& entry) override {
        // Counts index rows without looking at records.deleted, so the number covers live records
        // only as long as tombstones are saved with an empty index.
        Statement s(db_,
                    "SELECT count(*) FROM record_index WHERE zone_pk = ? AND record_type = ? "
                    "AND field = ? AND value = ?");
        s.bind(zonePK).bind(type).bind(entry.field).bind(entry.value);
        auto n = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!n) return std::unexpected(n.error());
        return n->value_or(0);
    }
    Result<bool> isIndexed(std::int64_t zonePK, const std::string& type, const IndexEntry& entry,
                           const std::string& recordName) override {
        Statement s(db_,
                    "SELECT 1 FROM record_index WHERE zone_pk = ? AND record_type = ? AND "
                    "field = ? AND value = ? AND record_name = ?");
        s.bind(zonePK).bind(type).bind(entry.field).bind(entry.value).bind(recordName);
        // Whether a row exists is the whole answer, so the flag from step is returned as it is,
        // and an error with it.
        return s.step();
    }
    Result<std::vector<std::string>> referrers(std::int64_t zonePK,
                                               const std::string& target) override {
        // The join is there for the deleted flag alone: a tombstone does not count as referring to
        // the target, even if a row of it were left in record_refs.
        Statement s(db_,
                    "SELECT f.record_name FROM record_refs f JOIN records r ON "
                    "r.zone_pk = f.zone_pk AND r.record_name = f.record_name "
                    "WHERE f.zone_pk = ? AND f.target_name = ? AND r.deleted = 0");
        s.bind(zonePK).bind(target);
        return all<std::string>(s, [](const Statement& st) { return st.text(0); });
    }
    Result<std::int64_t> purgeTombstones(double olderThan) override {
        // Floors are raised before the delete, because the numbers come from the very tombstones
        // that are about to go. With old tombstones at 12 and 15, a floor of 10 becomes 15, while
        // a floor of 20 stays, as the filter lets it only rise. In a zone without old tombstones
        // coalesce gives 0, so the filter fails and the NULL of the inner max is not written.
        Statement floors(db_,
                         "UPDATE zones SET floor_seq = (SELECT max(seq) FROM records r WHERE "
                         "r.zone_pk = zones.zone_pk AND r.deleted = 1 AND r.modified_at < ?1) "
                         "WHERE floor_seq < (SELECT coalesce(max(seq), 0) FROM records r WHERE "
                         "r.zone_pk = zones.zone_pk AND r.deleted = 1 AND r.modified_at < ?1)");
        if (auto r = floors.bind(olderThan).run(); !r) return std::unexpected(r.error());
        // RETURNING 1 gives one row for each deleted record, and the number of rows collected is
        // the result.
        Statement s(db_, "DELETE FROM records WHERE deleted = 1 AND modified_at < ? RETURNING 1");
        s.bind(olderThan);
        auto rows = all<int>(s, [](const Statement&) { return 1; });
        if (!rows) return std::unexpected(rows.error());
        return static_cast<std::int64_t>(rows->size());
    }

    Result<std::optional<ShareRow>> share(std::int64_t zonePK) override {
        Statement s(db_,
                    "SELECT zone_pk, url_token, public_permission FROM shares WHERE zone_pk = ?");
        s.bind(zonePK);
        return one<ShareRow>(s, [](const Statement& st) {
            return ShareRow{st.integer(0), st.text(1), static_cast<int>(st.integer(2))};
        });
    }
    Result<void> putShare(const ShareRow& share) override {
        // Saving a share again changes only its public permission. url_token is not in the update
        // list, so the token stored first stays valid and the one passed in is ignored.
        Statement s(db_,
                    "INSERT INTO shares (zone_pk, url_token, public_permission) VALUES (?, ?, ?) "
                    "ON CONFLICT (zone_pk) DO UPDATE SET public_permission = "
                    "excluded.public_permission");
        s.bind(share.zonePK).bind(share.urlToken).bind(share.publicPermission);
        return s.run();
    }
    Result<void> removeShare(std::int64_t zonePK) override {
        Statement s(db_, "DELETE FROM shares WHERE zone_pk = ?");
        s.bind(zonePK);
        return s.run();
    }
    Result<std::vector<ParticipantRow>> participants(std::int64_t zonePK) override {
        // The reader below takes eleven columns by position, so share_participants has to return
        // them in the order spelled out in the SQLite text. The last three describe the user, not
        // the entry.
        Statement s(db_, postgres_
                             ? "SELECT * FROM share_participants(?)"
                             : "SELECT p.participant_id, p.zone_pk, p.user_id, p.email, p.phone, "
                               "p.role, p.permission, p.acceptance, u.record_name, u.given_name, "
                               "u.family_name FROM participants p JOIN users u ON u.user_id = "
                               "p.user_id WHERE p.zone_pk = ? ORDER BY p.participant_id");
        s.bind(zonePK);
        return all<ParticipantRow>(s, [](const Statement& st) {
            ParticipantRow row;
            row.participantID = st.integer(0);
            row.zonePK = st.integer(1);
            row.userID = st.integer(2);
            row.email = st.optionalText(3);
            row.phone = st.optionalText(4);
            row.role = static_cast<int>(st.integer(5));
            row.permission = static_cast<int>(st.integer(6));
            row.acceptance = static_cast<int>(st.integer(7));
            row.recordName = st.text(8);
            row.givenName = st.optionalText(9);
            row.familyName = st.optionalText(10);
            return row;
        });
    }
    Result<std::int64_t> putParticipant(const ParticipantRow& p) override {
        // A participantID of 0 means a new entry. Any other value updates that entry, and then
        // only its permission and acceptance: the user, contact data and role stay as first
        // stored, whatever the row passed in says.
        if (p.participantID != 0) {
            Statement s(db_,
                        "UPDATE participants SET permission = ?, acceptance = ? WHERE "
                        "participant_id = ?");
            s.bind(p.permission).bind(p.acceptance).bind(p.participantID);
            if (auto r = s.run(); !r) return std::unexpected(r.error());
            return p.participantID;
        }
        Statement s(db_,
                    "INSERT INTO participants (zone_pk, user_id, email, phone, role, permission, "
                    "acceptance) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING participant_id");
        s.bind(p.zonePK).bind(p.userID).bind(p.email).bind(p.phone).bind(p.role);
        s.bind(p.permission).bind(p.acceptance);
        auto id = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!id) return std::unexpected(id.error());
        if (!*id) return fail(CloudErrorCode::internalError);
        return **id;
    }
    Result<std::optional<ShareLinkRow>> shareByToken(Environment environment,
                                                     const std::string& token,
                                                     std::int64_t me) override {
        Statement s(db_, postgres_
                             ? "SELECT * FROM share_by_token(?, ?)"
                             : "SELECT s.zone_pk, z.zone_name, u.record_name, z.owner_id, "
                               "s.public_permission, p.participant_id, p.role, p.permission, "
                               "p.acceptance, u.given_name, u.family_name, (SELECT "
                               "json_extract(r.fields, '$.\"cloudkit.title\".v') FROM records r "
                               "WHERE r.zone_pk = s.zone_pk AND r.record_name = "
                               "'cloudkit.zoneshare' AND r.deleted = 0 AND "
                               "json_extract(r.fields, '$.\"cloudkit.title\".t') = 's') "
                               "FROM shares s JOIN "
                               "zones z ON z.zone_pk = s.zone_pk "
                               "JOIN users u ON u.user_id = z.owner_id LEFT JOIN participants p "
                               "ON p.zone_pk = s.zone_pk AND p.user_id = ?3 WHERE s.url_token = "
                               "?1 AND z.env = ?2");
        s.bind(token).bind(envText(environment));
        // The function takes two values, so the user is bound for SQLite alone. In the SQLite text
        // ?3 stands before ?1, but the numbers and not the places decide which value goes where:
        // token, environment, user.
        if (!postgres_) s.bind(me);
        return one<ShareLinkRow>(s, [](const Statement& st) {
            ShareLinkRow link;
            link.zonePK = st.integer(0);
            link.zoneName = st.text(1);
            link.ownerName = st.text(2);
            link.ownerID = st.integer(3);
            link.publicPermission = static_cast<int>(st.integer(4));
            // A caller who is not a participant comes out of the LEFT JOIN with NULLs. The id
            // shows it, and caller then stays empty while the rest of the link is still filled in.
            if (auto id = st.optionalInteger(5)) {
                ParticipantRow caller;
                caller.participantID = *id;
                caller.role = static_cast<int>(st.integer(6));
                caller.permission = static_cast<int>(st.integer(7));
                caller.acceptance = static_cast<int>(st.integer(8));
                link.caller = caller;
            }
            link.ownerGivenName = st.optionalText(9);
            link.ownerFamilyName = st.optionalText(10);
            link.title = st.optionalText(11);
            return link;
        });
    }
    // The answer is a code and a zone key. 0 means that the caller is in from now on, 30 that they
    // had accepted before, both with the zone's key. 11 with key 0 covers the refusals: no such
    // share, the caller's own zone, or a link that gives no access. PostgreSQL works all this out
    // in accept_share, which is not told who the user is.
    Result<std::pair<int, std::int64_t>> acceptShare(Environment environment,
                                                     const std::string& ownerName,
                                                     const std::string& zoneName,
                                                     std::int64_t me) override {
        using Answer = std::pair<int, std::int64_t>;
        if (postgres_) {
            Statement s(db_, "SELECT code, coalesce(zone, 0) FROM accept_share(?, ?, ?)");
            s.bind(envText(environment)).bind(ownerName).bind(zoneName);
            auto answer = one<Answer>(s, [](const Statement& st) {
                return Answer(static_cast<int>(st.integer(0)), st.integer(1));
            });
            if (!answer) return std::unexpected(answer.error());
            // An answer without a row is treated like a share that was not found.
            return answer->value_or(Answer(11, 0));
        }
        Statement share(db_,
                        "SELECT z.zone_pk, z.owner_id, s.public_permission FROM shares s JOIN "
                        "zones z ON z.zone_pk = s.zone_pk JOIN users u ON u.user_id = z.owner_id "
                        "WHERE z.env = ? AND u.record_name = ? AND z.zone_name = ?");
        share.bind(envText(environment)).bind(ownerName).bind(zoneName);
        struct Found {
            std::int64_t zonePK, ownerID, link;
        };
        auto found = one<Found>(share, [](const Statement& st) {
            return Found{st.integer(0), st.integer(1), st.integer(2)};
        });
        if (!found) return std::unexpected(found.error());
        // Owners cannot join their own zone: they get the same answer as for a share that does not
        // exist, and no participant entry is written.
        if (!*found || (*found)->ownerID == me) return Answer(11, 0);
        const auto zonePK = (*found)->zonePK;
        Statement entry(db_,
                        "SELECT participant_id, acceptance FROM participants WHERE zone_pk = ? "
                        "AND user_id = ?");
        entry.bind(zonePK).bind(me);
        auto listed = one<std::pair<std::int64_t, std::int64_t>>(
            entry, [](const Statement& st) { return std::pair(st.integer(0), st.integer(1)); });
        if (!listed) return std::unexpected(listed.error());
        // Someone already listed is let in before the link's permission is looked at, so an
        // invited person can accept even if the link itself gives no access. An acceptance other
        // than 2 becomes 2, and that includes the 3 set by leaveShare: whoever left can come back
        // this way with the permission they had.
        if (*listed) {
            if ((*listed)->second == 2) return Answer(30, zonePK);  // accepted before
            Statement accept(db_,
                             "UPDATE participants SET acceptance = 2 WHERE participant_id = ?");
            accept.bind((*listed)->first);
            if (auto r = accept.run(); !r) return std::unexpected(r.error());
            return Answer(0, zonePK);
        }
        // The caller is not listed, so only the link can let them in. A public permission of 1 or
        // less refuses; one of 3, for example, adds an entry with permission 3 that counts as
        // accepted at once.
        if ((*found)->link <= 1) return Answer(11, 0);  // no link access
        Statement join(db_,
                       "INSERT INTO participants (zone_pk, user_id, role, permission, "
                       "acceptance) VALUES (?, ?, 4, ?, 2)");
        join.bind(zonePK).bind(me).bind((*found)->link);
        if (auto r = join.run(); !r) return std::unexpected(r.error());
        return Answer(0, zonePK);
    }
    Result<bool> leaveShare(std::int64_t zonePK, std::int64_t me) override {
        // Only an accepted entry goes from 2 to 3, so a second call matches nothing and gives
        // false, as does a call by someone who never accepted. The cast makes the function's
        // answer an integer, like the 1 that the SQLite text returns.
        Statement s(db_, postgres_ ? "SELECT leave_share(?)::int"
                                   : "UPDATE participants SET acceptance = 3 WHERE zone_pk = ? AND "
                                     "user_id = ? AND acceptance = 2 RETURNING 1");
        s.bind(zonePK);
        if (!postgres_) s.bind(me);
        auto left = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!left) return std::unexpected(left.error());
        return left->value_or(0) == 1;
    }
    Result<std::vector<ZoneRow>> acceptedZones(Environment environment, std::int64_t me) override {
        // accepted_zones takes no user, so the user is bound for SQLite alone. Zone names may
        // repeat between owners, and the key as second sort column keeps such zones in a steady
        // order. As in zones(), no lock is taken and no owner noted.
        Statement s(db_, postgres_
                             ? std::string("SELECT ") + zoneColumns +
                                   " FROM zones WHERE env = ? AND zone_pk IN (SELECT "
                                   "accepted_zones()) ORDER BY zone_name, zone_pk"
                             : std::string("SELECT ") + zoneColumns +
                                   " FROM zones WHERE env = ? AND zone_pk IN (SELECT zone_pk FROM "
                                   "participants WHERE user_id = ? AND acceptance = 2) ORDER BY "
                                   "zone_name, zone_pk");
        s.bind(envText(environment));
        if (!postgres_) s.bind(me);
        return all<ZoneRow>(s, readZone);
    }
    Result<std::optional<std::pair<ZoneRow, int>>> sharedZone(Environment environment,
                                                              const std::string& ownerName,
                                                              const std::string& zoneName,
                                                              std::int64_t me) override {
        Statement s(db_, postgres_
                             ? "SELECT * FROM shared_zone(?, ?, ?)"
                             : "SELECT z.zone_pk, z.env, z.owner_id, z.zone_name, z.change_seq, "
                               "z.floor_seq, p.permission FROM zones z JOIN users u ON u.user_id = "
                               "z.owner_id JOIN participants p ON p.zone_pk = z.zone_pk AND "
                               "p.user_id = ?4 AND p.acceptance = 2 WHERE z.env = ?1 AND "
                               "u.record_name = ?2 AND z.zone_name = ?3");
        s.bind(envText(environment)).bind(ownerName).bind(zoneName);
        if (!postgres_) s.bind(me);
        auto shared = one<std::pair<ZoneRow, int>>(s, [](const Statement& st) {
            return std::pair(readZone(st), static_cast<int>(st.integer(6)));
        });
        // Notes the owner as remembered() does, so that a later putRecord by the participant goes
        // through the definer function on PostgreSQL. lock_ is not added to this query; zone() and
        // zoneByPK() are the reads that hold a zone.
        if (shared && *shared) zoneOwners_[(*shared)->first.zonePK] = (*shared)->first.ownerID;
        return shared;
    }
    Result<void> removeParticipant(std::int64_t participantID) override {
        if (postgres_) {
            Statement s(db_, "SELECT remove_participant(?)");
            s.bind(participantID);
            auto done = one<std::int64_t>(s, [](const Statement&) { return std::int64_t{0}; });
            if (!done) return std::unexpected(done.error());
            return {};
        }
        // Read before the entry is deleted, since the join starts from it. Only an accepted
        // participant gives a row; for one who was merely invited, or has left, the delete at the
        // end is all that happens.
        Statement entry(db_,
                        "SELECT p.user_id, z.env, z.zone_name, z.owner_id FROM participants p "
                        "JOIN zones z ON z.zone_pk = p.zone_pk WHERE p.participant_id = ? AND "
                        "p.acceptance = 2");
        entry.bind(participantID);
        struct Entry {
            std::int64_t userID;
            std::string env, zoneName;
            std::int64_t ownerID;
        };
        auto accepted = one<Entry>(entry, [](const Statement& st) {
            return Entry{st.integer(0), st.text(1), st.text(2), st.integer(3)};
        });
        if (!accepted) return std::unexpected(accepted.error());
        if (*accepted) {
            // One who had accepted sees the zone go from their shared database.
            const auto& e = **accepted;
            auto env = e.env == "development" ? Environment::development : Environment::production;
            // The this-> is required: the local variable being declared hides the method of the
            // same name.
            auto database = this->database(env, e.userID, DatabaseScope::sharedDatabase);
            if (!database) return std::unexpected(database.error());
            // The event needs a number of its own. A shared database at 4 goes to 5 and the event
            // is stored at 5, so a reader that stands at 4 gets it.
            auto seq = bumpDatabase(database->databaseID);
            if (!seq) return std::unexpected(seq.error());
            if (auto r = addDatabaseEvent(database->databaseID,
                                          DatabaseEvent{*seq, e.zoneName, e.ownerID, "deleted"});
                !r)
                return r;
        }
        Statement s(db_, "DELETE FROM participants WHERE participant_id = ?");
        s.bind(participantID);
        return s.run();
    }

    Result<std::optional<BlobRow>> blob(Environment environment, std::int64_t ownerID,
                                        const std::string& sha256) override {
        Statement s(db_,
                    "SELECT sha256, size, uploader_id FROM blobs "
                    "WHERE env = ? AND owner_id = ? AND sha256 = ?");
        s.bind(envText(environment)).bind(ownerID).bind(sha256);
        return one<BlobRow>(s, [](const Statement& st) {
            return BlobRow{st.text(0), st.integer(1), st.integer(2)};
        });
    }
    Result<void> insertBlob(Environment environment, std::int64_t ownerID, const BlobRow& blob,
                            double now) override {
        // created_at and made_at start as the same time, by which takeBackBlob later recognises an
        // upload that nothing has touched since. If the owner already has this hash, nothing
        // changes: the size, uploader and times of the first upload stay.
        Statement s(db_,
                    "INSERT INTO blobs (env, owner_id, sha256, size, uploader_id, "
                    "created_at, made_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        s.bind(envText(environment)).bind(ownerID).bind(blob.sha256).bind(blob.size);
        return s.bind(blob.uploaderID).bind(now).bind(now).run();
    }
    Result<void> touchBlob(Environment environment, std::int64_t ownerID, const std::string& sha256,
                           double now) override {
        Statement s(db_,
                    "UPDATE blobs SET created_at = max(created_at, ?), made_at = NULL "
                    "WHERE env = ? AND owner_id = ? AND sha256 = ?");
        return s.bind(now).bind(envText(environment)).bind(ownerID).bind(sha256).run();
    }
    Result<bool> holdBlob(Environment environment, std::int64_t ownerID,
                          const std::string& sha256) override {
        if (!postgres_) {
            // On SQLite no lock is taken here: the method just says whether the row exists.
            auto row = blob(environment, ownerID, sha256);
            if (!row) return std::unexpected(row.error());
            return row->has_value();
        }
        // The lock must come before the question. Collection and take-back hold the owner's blob
        // lock alone, so once this call has it the answer stays true until the transaction ends;
        // asked the other way round, the blob could be removed between the answer and the lock.
        Statement lock(db_, pgBlobLock(false));
        if (auto r = lock.bind(envText(environment)).bind(std::to_string(ownerID)).run(); !r)
            return std::unexpected(r.error());
        // Asked of a function: whoever uploaded it, the row may be hidden from the caller.
        Statement s(db_, "SELECT blob_recorded(?, ?, ?)::int");
        s.bind(envText(environment)).bind(ownerID).bind(sha256);
        auto row = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or(0) != 0;
    }
    // References count only in zones of the same environment and owner: the same hash used in
    // another owner's zone keeps that owner's blob, not this one. The time comparison is strict,
    // so a blob whose created_at equals before is not listed. That leaves a new upload time to be
    // named by a record.
    Result<std::vector<std::string>> unreferencedBlobs(Environment environment,
                                                       std::int64_t ownerID,
                                                       double before) override {
        // Tombstones hold no assets: what record_assets lists is live.
        Statement s(db_,
                    "SELECT b.sha256 FROM blobs b WHERE b.env = ? AND b.owner_id = ? AND "
                    "b.created_at < ? AND NOT EXISTS (SELECT 1 FROM record_assets a JOIN "
                    "zones z ON z.zone_pk = a.zone_pk WHERE a.sha256 = b.sha256 AND "
                    "z.env = b.env AND z.owner_id = b.owner_id)");
        s.bind(envText(environment)).bind(ownerID).bind(before);
        return all<std::string>(s, [](const Statement& st) { return st.text(0); });
    }
    Result<void> removeBlob(Environment environment, std::int64_t ownerID,
                            const std::string& sha256) override {
        // Deletes without asking whether a record still holds the blob; that question is answered
        // by unreferencedBlobs, or by the condition within takeBackBlob.
        Statement s(db_, "DELETE FROM blobs WHERE env = ? AND owner_id = ? AND sha256 = ?");
        return s.bind(envText(environment)).bind(ownerID).bind(sha256).run();
    }
    Result<bool> takeBackBlob(Environment environment, std::int64_t ownerID,
                              const std::string& sha256, std::int64_t uploaderID,
                              double at) override {
        // Removes an upload only if nothing has happened to it since. An insertBlob at time 100
        // sets both times to 100, so a call with 100 by the same uploader removes it. After
        // touchBlob made_at is NULL, which equals nothing, and the answer is false. The time must
        // be the very value given to insertBlob, as it is compared for equality. A record that
        // names the blob also keeps it.
        Statement s(db_,
                    "DELETE FROM blobs WHERE env = ?1 AND owner_id = ?2 AND sha256 = ?3 AND "
                    "uploader_id = ?4 AND created_at = ?5 AND made_at = ?5 AND NOT EXISTS "
                    "(SELECT 1 FROM record_assets a JOIN zones z ON z.zone_pk = a.zone_pk WHERE "
                    "a.sha256 = ?3 AND z.env = ?1 AND z.owner_id = ?2) RETURNING 1");
        s.bind(envText(environment)).bind(ownerID).bind(sha256).bind(uploaderID).bind(at);
        auto gone = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!gone) return std::unexpected(gone.error());
        return gone->has_value();
    }
    Result<std::vector<std::int64_t>> zonesReferencingBlob(Environment environment,
                                                           std::int64_t ownerID,
                                                           const std::string& sha256) override {
        // Per zone of the owner, the first live record holding the blob
        // answers: a blob that many records share costs no more.
        Statement s(db_,
                    "SELECT z.zone_pk FROM zones z WHERE z.env = ? AND z.owner_id = ? AND EXISTS "
                    "(SELECT 1 FROM record_assets a JOIN records r ON r.zone_pk = a.zone_pk AND "
                    "r.record_name = a.record_name WHERE a.zone_pk = z.zone_pk AND a.sha256 = ? "
                    "AND r.deleted = 0)");
        s.bind(envText(environment)).bind(ownerID).bind(sha256);
        return all<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
    }

    Result<bool> typeExists(Environment environment, const std::string& type) override {
        Statement s(db_, "SELECT 1 FROM schema_types WHERE env = ? AND record_type = ?");
        s.bind(envText(environment)).bind(type);
        return s.step();
    }
    Result<bool> recordNameQueryable(Environment environment, const std::string& type) override {
        Statement s(db_,
                    "SELECT record_name_queryable FROM schema_types "
                    "WHERE env = ? AND record_type = ?");
        s.bind(envText(environment)).bind(type);
        auto row = s.step();
        if (!row) return std::unexpected(row.error());
        // A type that is not in the schema answers false, just like a known type whose record
        // names are not queryable. typeExists tells the two apart.
        return *row && s.integer(0) != 0;
    }
    Result<std::optional<FieldSchema>> field(Environment environment, const std::string& type,
                                             const std::string& field) override {
        Statement s(db_,
                    "SELECT value_type, queryable FROM schema_fields "
                    "WHERE env = ? AND record_type = ? AND field = ?");
        s.bind(envText(environment)).bind(type).bind(field);
        auto row = s.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<FieldSchema>{};
        // A stored type name that cannot be parsed is an internal error here, while a field that
        // does not exist is a success holding nothing. schema() is more lenient and leaves such a
        // field out of its list.
        auto parsed = parseTypeName(s.text(0));
        if (!parsed) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        return std::optional<FieldSchema>(FieldSchema{*parsed, s.integer(1) != 0});
    }
    Result<void> putType(Environment environment, const std::string& type,
                         bool recordNameQueryable) override {
        // Saving a type can switch the flag on but not off: the greater of the old and new value
        // stays, so 1 followed by 0 remains 1. A save that does not ask for queries therefore
        // cannot take them from others.
        Statement s(db_,
                    "INSERT INTO schema_types (env, record_type, record_name_queryable) "
                    "VALUES (?, ?, ?) ON CONFLICT (env, record_type) DO UPDATE SET "
                    "record_name_queryable = CASE WHEN excluded.record_name_queryable > "
                    "schema_types.record_name_queryable THEN excluded.record_name_queryable ELSE "
                    "schema_types.record_name_queryable END");
        return s.bind(envText(environment)).bind(type).bind(recordNameQueryable).run();
    }
    Result<void> putField(Environment environment, const std::string& type,
                          const std::string& field, const FieldSchema& schema) override {
        // On a conflict only queryable can change, and only from 0 to 1. The value type stays as
        // first stored, even if the schema passed in names another, so a different type needs
        // removeField first.
        Statement s(db_,
                    "INSERT INTO schema_fields (env, record_type, field, value_type, queryable) "
                    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (env, record_type, field) DO UPDATE "
                    "SET queryable = CASE WHEN excluded.queryable > schema_fields.queryable THEN "
                    "excluded.queryable ELSE schema_fields.queryable END");
        s.bind(envText(environment)).bind(type).bind(field).bind(typeName(schema.type));
        return s.bind(schema.queryable).run();
    }
    Result<void> removeField(Environment environment, const std::string& type,
                             const std::string& field) override {
        Statement s(db_,
                    "DELETE FROM schema_fields WHERE env = ? AND record_type = ? AND field = ?");
        return s.bind(envText(environment)).bind(type).bind(field).run();
    }
    Result<std::vector<SchemaEntry>> schema(Environment environment) override {
        Statement types(db_,
                        "SELECT record_type, record_name_queryable FROM schema_types "
                        "WHERE env = ? ORDER BY record_type");
        types.bind(envText(environment));
        auto entries = all<SchemaEntry>(types, [](const Statement& st) {
            return SchemaEntry{st.text(0), st.integer(1) != 0, {}};
        });
        if (!entries) return entries;
        // One further query per type, each with its own statement. The types were collected in
        // full before, so no two cursors are open at once. A type without fields stays in the list
        // with none.
        for (auto& entry : *entries) {
            Statement fields(db_,
                             "SELECT field, value_type, queryable FROM schema_fields "
                             "WHERE env = ? AND record_type = ? ORDER BY field");
            fields.bind(envText(environment)).bind(entry.type);
            for (;;) {
                auto row = fields.step();
                if (!row) return std::unexpected(row.error());
                if (!*row) break;
                if (auto type = parseTypeName(fields.text(1)))
                    entry.fields.emplace_back(fields.text(0),
                                              FieldSchema{*type, fields.integer(2) != 0});
            }
        }
        return entries;
    }

    Result<std::optional<OwnerQuota>> ownerQuota(std::int64_t zonePK,
                                                 std::int64_t writer) override {
        if (postgres_) {
            Statement s(db_, "SELECT quota, used FROM owner_quota(?)");
            s.bind(zonePK);
            // The function may answer with NULLs, and if either number is missing the result is
            // empty, as it is when no row comes. The value_or below folds the two optionals into
            // one. The writer is not passed on this path.
            auto row = one<std::optional<OwnerQuota>>(s, [](const Statement& st) {
                auto quota = st.optionalInteger(0), used = st.optionalInteger(1);
                if (!quota || !used) return std::optional<OwnerQuota>();
                return std::optional(OwnerQuota{*quota, *used});
            });
            if (!row) return std::unexpected(row.error());
            return row->value_or(std::nullopt);
        }
        auto zone = zoneByPK(zonePK);
        if (!zone) return std::unexpected(zone.error());
        if (!*zone) return std::optional<OwnerQuota>();
        // Someone has to pay for what is stored. In an owner's zone that is the owner, whoever
        // writes: owner 5 pays for a record by participant 7. The public zone belongs to key 0, so
        // there the writer 7 pays for it.
        const std::int64_t payer = (*zone)->ownerID == 0 ? writer : (*zone)->ownerID;
        auto owner = userByID(payer);
        if (!owner) return std::unexpected(owner.error());
        // No such user and a user without a quota give the same empty result, and usage is not
        // summed up for either.
        if (!*owner || !(*owner)->quotaBytes) return std::optional<OwnerQuota>();
        auto used = usage((*zone)->environment, payer);
        if (!used) return std::unexpected(used.error());
        return std::optional(OwnerQuota{*(*owner)->quotaBytes, *used});
    }
    Result<void> stampZoneWrite(std::int64_t zonePK) override {
        if (postgres_) {
            Statement s(db_, "SELECT stamp_zone_write(?)");
            s.bind(zonePK);
            auto done = one<std::int64_t>(s, [](const Statement&) { return std::int64_t{0}; });
            if (!done) return std::unexpected(done.error());
            return {};
        }
        auto zone = zoneByPK(zonePK);
        if (!zone) return std::unexpected(zone.error());
        // A zone that is not there ends here without an error as well, and no counter is raised.
        if (!*zone || (*zone)->ownerID == 0) return {};  // the public zone
        auto database =
            this->database((*zone)->environment, (*zone)->ownerID, DatabaseScope::privateDatabase);
        if (!database) return std::unexpected(database.error());
        // The owner's private database gets a new number and the zone is stamped with it; the
        // participants' databases follow below, each with a number of its own. Raising must come
        // before stamping, for the stamp has to be above what readers have already seen.
        auto seq = bumpDatabase(database->databaseID);
        if (!seq) return std::unexpected(seq.error());
        if (auto r = stampZone(database->databaseID, zonePK, *seq); !r) return r;
        return stampParticipants(zonePK);
    }

    Result<std::optional<std::int64_t>> acceptedOwner(const std::string& recordName) override {
        // Gives the owner's key only if at least one of their zones has a participant with
        // acceptance 2. DISTINCT folds many such zones and participants into one row. A NULL from
        // the function and an answer without a row both end as empty.
        Statement s(db_, postgres_ ? "SELECT accepted_owner(?)"
                                   : "SELECT DISTINCT z.owner_id FROM zones z JOIN users u ON "
                                     "u.user_id = z.owner_id JOIN participants p ON p.zone_pk = "
                                     "z.zone_pk AND p.acceptance = 2 WHERE u.record_name = ?");
        s.bind(recordName);
        auto row = one<std::optional<std::int64_t>>(
            s, [](const Statement& st) { return st.optionalInteger(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or(std::nullopt);
    }

    Result<std::int64_t> usage(Environment environment, std::int64_t userID) override {
        // Four sums: live records in the user's own zones, live records they created in the public
        // zone, blobs they own, and public blobs they uploaded. With 300, 50, 1000 and 200 bytes
        // the answer is 1550. Each sum needs its coalesce, because a sum over no rows is NULL and
        // would make the whole total NULL. Tombstones cost nothing, and what a participant adds to
        // another's zone counts for the zone's owner.
        Statement s(
            db_,
            "SELECT (SELECT coalesce(sum(r.field_bytes), 0) FROM records r "
            "JOIN zones z ON z.zone_pk = r.zone_pk "
            "WHERE z.env = ?1 AND z.owner_id = ?2 AND r.deleted = 0) + "
            "(SELECT coalesce(sum(r.field_bytes), 0) FROM records r "
            "JOIN zones z ON z.zone_pk = r.zone_pk "
            "WHERE z.env = ?1 AND z.owner_id = 0 AND r.created_by = ?2 AND r.deleted = 0) + "
            "(SELECT coalesce(sum(size), 0) FROM blobs WHERE env = ?1 AND owner_id = ?2) + "
            "(SELECT coalesce(sum(size), 0) FROM blobs WHERE env = ?1 AND owner_id = 0 "
            "AND uploader_id = ?2)");
        s.bind(envText(environment)).bind(userID);
        auto row = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or(0);
    }

private:
    // Declared before db_, which refers to the object it points to: members are initialised in
    // this order, so the constructor could not form the reference otherwise.
    std::unique_ptr<SqlConnection> connection_;
    SqlConnection& db_;
    std::string lock_;
    bool postgres_;
    // Receives the connection exactly once, from the destructor.
    std::function<void(std::unique_ptr<SqlConnection>)> giveBack_;
    bool done_ = false;
    // Filled by zone(), zoneByPK() and sharedZone(), and read by putRecord alone. It lives as long
    // as the transaction, and a zone missing from it is treated as one that the caller may write
    // directly.
    std::map<std::int64_t, std::int64_t> zoneOwners_;  // by zone key
};

}  // namespace

// Takes over a connection whose transaction has begun. Only a PostgreSQL write transaction gets
// the locking suffix: SQLite has no FOR UPDATE clause, so there the text must stay empty, and a
// transaction that only reads has no need to hold its zones.
std::unique_ptr<Transaction> makeSqlTransaction(
    std::unique_ptr<SqlConnection> connection, bool postgres, bool write,
    std::function<void(std::unique_ptr<SqlConnection>)> giveBack) {
    return std::make_unique<SqlTransaction>(std::move(connection),
                                            postgres && write ? " FOR UPDATE" : "", postgres,
                                            std::move(giveBack));
}

}  // namespace platform::cloud::server

#include "platform/cloud/server/SqliteStore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "platform/SHA256.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/server/Migrations.hpp"

namespace platform::cloud::server {

namespace {

std::string envText(Environment environment) {
    return environment == Environment::development ? "development" : "production";
}

CloudError sqliteError(sqlite3* db, int code) {
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return CloudError::make(CloudErrorCode::zoneBusy);
    CloudError error = CloudError::make(CloudErrorCode::internalError);
    error.userInfo.emplace_back("sqlite", db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    return error;
}

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& bind(std::string_view text) {
        sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(const char* text) { return bind(std::string_view(text)); }
    Statement& bind(const std::string& text) { return bind(std::string_view(text)); }
    Statement& bind(std::int64_t value) {
        sqlite3_bind_int64(stmt_, ++index_, value);
        return *this;
    }
    Statement& bind(int value) { return bind(static_cast<std::int64_t>(value)); }
    Statement& bind(double value) {
        sqlite3_bind_double(stmt_, ++index_, value);
        return *this;
    }
    Statement& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    template <class T>
    Statement& bind(const std::optional<T>& value) {
        if (value) return bind(*value);
        sqlite3_bind_null(stmt_, ++index_);
        return *this;
    }

    // True with a row, false when done.
    Result<bool> step() {
        if (code_ != SQLITE_OK) return std::unexpected(sqliteError(db_, code_));
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return std::unexpected(sqliteError(db_, rc));
    }
    Result<void> run() {
        auto r = step();
        if (!r) return std::unexpected(r.error());
        return {};
    }

    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }
    std::optional<std::string> optionalText(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return text(column);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> optionalInteger(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return integer(column);
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
    int index_ = 0;
};

Result<void> exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(db, rc));
    return {};
}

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

template <class T, class Read>
Result<std::optional<T>> one(Statement& s, Read read) {
    auto row = s.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<T>{};
    return std::optional<T>(read(s));
}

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

}  // namespace

namespace {

class SqliteTransaction final : public Transaction {
public:
    SqliteTransaction(std::shared_ptr<SqliteStore> store, sqlite3* db)
        : store_(std::move(store)), db_(db) {}
    ~SqliteTransaction() override {
        if (!done_) (void)exec(db_, "ROLLBACK");
        store_->giveBack(db_);
    }
    void markFinished() { done_ = true; }

    Result<void> commit() override {
        auto r = exec(db_, "COMMIT");
        if (!r) return r;
        done_ = true;
        return {};
    }
    Result<void> savepoint() override { return exec(db_, "SAVEPOINT item"); }
    Result<void> releaseSavepoint() override { return exec(db_, "RELEASE item"); }
    Result<void> rollbackToSavepoint() override {
        auto r = exec(db_, "ROLLBACK TO item");
        if (!r) return r;
        return exec(db_, "RELEASE item");
    }

    Result<std::string> meta(const std::string& key) override {
        Statement s(db_, "SELECT value FROM meta WHERE key = ?");
        s.bind(key);
        auto row = one<std::string>(s, [](const Statement& st) { return st.text(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or("");
    }
    Result<void> setMeta(const std::string& key, const std::string& value) override {
        Statement s(db_,
                    "INSERT INTO meta (key, value) VALUES (?, ?) "
                    "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        return s.bind(key).bind(value).run();
    }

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
        Statement s(db_,
                    "INSERT INTO users (record_name, email, phone, given_name, family_name, "
                    "quota_bytes, disabled, notify_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(user.recordName).bind(user.email).bind(user.phone).bind(user.givenName);
        s.bind(user.familyName).bind(user.quotaBytes).bind(user.disabled);
        s.bind(UUID::random().string());
        if (auto r = s.run(); !r) return std::unexpected(r.error());
        user.userID = sqlite3_last_insert_rowid(db_);
        return user;
    }

    Result<std::vector<UserRow>> users() override {
        Statement s(db_, std::string("SELECT ") + userColumns + " FROM users ORDER BY user_id");
        return all<UserRow>(s, readUser);
    }

    Result<DatabaseRow> database(Environment environment, std::int64_t userID,
                                 DatabaseScope scope) override {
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
        Statement s(db_,
                    "INSERT INTO zone_stamps (db_id, zone_pk, db_seq) VALUES (?, ?, ?) "
                    "ON CONFLICT (db_id, zone_pk) DO UPDATE SET db_seq = excluded.db_seq");
        return s.bind(databaseID).bind(zonePK).bind(seq).run();
    }
    Result<void> addDatabaseEvent(std::int64_t databaseID, const DatabaseEvent& event) override {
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
        Statement s(db_,
                    "UPDATE databases SET change_seq = change_seq + 1, floor_seq = change_seq + 1");
        return s.run();
    }

    Result<std::optional<ZoneRow>> zone(Environment environment, std::int64_t ownerID,
                                        const std::string& zoneName) override {
        Statement s(db_, std::string("SELECT ") + zoneColumns +
                             " FROM zones WHERE env = ? AND owner_id = ? AND zone_name = ?");
        s.bind(envText(environment)).bind(ownerID).bind(zoneName);
        return one<ZoneRow>(s, readZone);
    }
    Result<std::optional<ZoneRow>> zoneByPK(std::int64_t zonePK) override {
        Statement s(db_, std::string("SELECT ") + zoneColumns + " FROM zones WHERE zone_pk = ?");
        s.bind(zonePK);
        return one<ZoneRow>(s, readZone);
    }
    Result<std::vector<ZoneRow>> zones(Environment environment, std::int64_t ownerID) override {
        Statement s(db_, std::string("SELECT ") + zoneColumns +
                             " FROM zones WHERE env = ? AND owner_id = ? ORDER BY zone_name");
        s.bind(envText(environment)).bind(ownerID);
        return all<ZoneRow>(s, readZone);
    }
    Result<ZoneRow> insertZone(Environment environment, std::int64_t ownerID,
                               const std::string& zoneName) override {
        Statement s(db_, "INSERT INTO zones (env, owner_id, zone_name) VALUES (?, ?, ?)");
        s.bind(envText(environment)).bind(ownerID).bind(zoneName);
        if (auto r = s.run(); !r) return std::unexpected(r.error());
        return ZoneRow{sqlite3_last_insert_rowid(db_), environment, ownerID, zoneName, 0, 0};
    }
    Result<void> deleteZone(std::int64_t zonePK) override {
        Statement stamps(db_, "DELETE FROM zone_stamps WHERE zone_pk = ?");
        if (auto r = stamps.bind(zonePK).run(); !r) return r;
        Statement s(db_, "DELETE FROM zones WHERE zone_pk = ?");
        return s.bind(zonePK).run();
    }
    Result<std::int64_t> nextSeq(std::int64_t zonePK) override {
        Statement s(db_,
                    "UPDATE zones SET change_seq = change_seq + 1 WHERE zone_pk = ? "
                    "RETURNING change_seq");
        s.bind(zonePK);
        auto row = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(CloudError::make(CloudErrorCode::zoneNotFound));
        return **row;
    }
    Result<void> raiseZoneFloors() override {
        Statement s(db_,
                    "UPDATE zones SET change_seq = change_seq + 1, floor_seq = change_seq + 1");
        return s.run();
    }

    Result<std::optional<RecordRow>> record(std::int64_t zonePK,
                                            const std::string& recordName) override {
        Statement s(db_, std::string("SELECT ") + recordColumns +
                             " FROM records WHERE zone_pk = ? AND record_name = ?");
        s.bind(zonePK).bind(recordName);
        return one<RecordRow>(s, readRecord);
    }
    Result<void> putRecord(const RecordRow& row, const std::vector<IndexEntry>& index,
                           const std::vector<std::string>& targets,
                           const std::vector<std::string>& hashes) override {
        Statement s(db_, std::string("INSERT OR REPLACE INTO records (") + recordColumns +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(row.zonePK).bind(row.recordName).bind(row.recordType).bind(row.seq);
        s.bind(row.changeTag).bind(row.deleted).bind(row.fields).bind(row.fieldBytes);
        s.bind(row.createdAt).bind(row.createdBy).bind(row.modifiedAt).bind(row.modifiedBy);
        if (auto r = s.run(); !r) return r;
        for (const char* table : {"record_index", "record_refs", "record_assets"}) {
            Statement clear(db_, std::string("DELETE FROM ") + table +
                                     " WHERE zone_pk = ? AND record_name = ?");
            if (auto r = clear.bind(row.zonePK).bind(row.recordName).run(); !r) return r;
        }
        for (const auto& entry : index) {
            Statement add(db_,
                          "INSERT OR IGNORE INTO record_index (zone_pk, record_type, field, "
                          "value, record_name) VALUES (?, ?, ?, ?, ?)");
            add.bind(row.zonePK).bind(row.recordType).bind(entry.field).bind(entry.value);
            if (auto r = add.bind(row.recordName).run(); !r) return r;
        }
        for (const auto& target : targets) {
            Statement add(db_,
                          "INSERT OR IGNORE INTO record_refs (zone_pk, record_name, "
                          "target_name) VALUES (?, ?, ?)");
            if (auto r = add.bind(row.zonePK).bind(row.recordName).bind(target).run(); !r) return r;
        }
        for (const auto& hash : hashes) {
            Statement add(db_,
                          "INSERT OR IGNORE INTO record_assets (zone_pk, record_name, sha256) "
                          "VALUES (?, ?, ?)");
            if (auto r = add.bind(row.zonePK).bind(row.recordName).bind(hash).run(); !r) return r;
        }
        return {};
    }
    Result<std::vector<RecordRow>> changes(std::int64_t zonePK, std::int64_t afterSeq,
                                           std::size_t limit) override {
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
        std::string sql = std::string("SELECT ") + recordColumns + " FROM records r";
        if (match) {
            sql +=
                " WHERE zone_pk = ? AND deleted = 0 AND record_type = ? AND record_name IN "
                "(SELECT record_name FROM record_index WHERE zone_pk = r.zone_pk AND "
                "record_type = r.record_type AND field = ? AND value = ?)";
        } else if (type) {
            sql += " WHERE zone_pk = ? AND deleted = 0 AND record_type = ?";
        } else {
            sql += " WHERE zone_pk = ? AND deleted = 0";
        }
        sql += " AND record_name > ? ORDER BY record_name LIMIT ?";
        Statement s(db_, sql);
        s.bind(zonePK);
        if (type) s.bind(*type);
        if (match) s.bind(match->field).bind(match->value);
        s.bind(afterName).bind(static_cast<std::int64_t>(limit));
        return all<RecordRow>(s, readRecord);
    }
    Result<std::vector<std::string>> referrers(std::int64_t zonePK,
                                               const std::string& target) override {
        Statement s(db_,
                    "SELECT f.record_name FROM record_refs f JOIN records r ON "
                    "r.zone_pk = f.zone_pk AND r.record_name = f.record_name "
                    "WHERE f.zone_pk = ? AND f.target_name = ? AND r.deleted = 0");
        s.bind(zonePK).bind(target);
        return all<std::string>(s, [](const Statement& st) { return st.text(0); });
    }
    Result<std::int64_t> purgeTombstones(double olderThan) override {
        Statement s(db_, "DELETE FROM records WHERE deleted = 1 AND modified_at < ?");
        if (auto r = s.bind(olderThan).run(); !r) return std::unexpected(r.error());
        return sqlite3_changes(db_);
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
        Statement s(db_,
                    "INSERT OR IGNORE INTO blobs (env, owner_id, sha256, size, uploader_id, "
                    "created_at) VALUES (?, ?, ?, ?, ?, ?)");
        s.bind(envText(environment)).bind(ownerID).bind(blob.sha256).bind(blob.size);
        return s.bind(blob.uploaderID).bind(now).run();
    }
    Result<std::vector<std::int64_t>> zonesReferencingBlob(Environment environment,
                                                           std::int64_t ownerID,
                                                           const std::string& sha256) override {
        Statement s(db_,
                    "SELECT DISTINCT a.zone_pk FROM record_assets a "
                    "JOIN zones z ON z.zone_pk = a.zone_pk "
                    "JOIN records r ON r.zone_pk = a.zone_pk AND r.record_name = a.record_name "
                    "WHERE a.sha256 = ? AND z.env = ? AND z.owner_id = ? AND r.deleted = 0");
        s.bind(sha256).bind(envText(environment)).bind(ownerID);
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
        auto parsed = parseTypeName(s.text(0));
        if (!parsed) return std::unexpected(CloudError::make(CloudErrorCode::internalError));
        return std::optional<FieldSchema>(FieldSchema{*parsed, s.integer(1) != 0});
    }
    Result<void> putType(Environment environment, const std::string& type,
                         bool recordNameQueryable) override {
        Statement s(db_,
                    "INSERT INTO schema_types (env, record_type, record_name_queryable) "
                    "VALUES (?, ?, ?) ON CONFLICT (env, record_type) DO UPDATE SET "
                    "record_name_queryable = max(record_name_queryable, "
                    "excluded.record_name_queryable)");
        return s.bind(envText(environment)).bind(type).bind(recordNameQueryable).run();
    }
    Result<void> putField(Environment environment, const std::string& type,
                          const std::string& field, const FieldSchema& schema) override {
        Statement s(db_,
                    "INSERT INTO schema_fields (env, record_type, field, value_type, queryable) "
                    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (env, record_type, field) DO UPDATE "
                    "SET queryable = max(queryable, excluded.queryable)");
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

    Result<std::int64_t> usage(Environment environment, std::int64_t ownerID) override {
        Statement s(db_,
                    "SELECT (SELECT coalesce(sum(r.field_bytes), 0) FROM records r "
                    "JOIN zones z ON z.zone_pk = r.zone_pk "
                    "WHERE z.env = ?1 AND z.owner_id = ?2 AND r.deleted = 0) + "
                    "(SELECT coalesce(sum(size), 0) FROM blobs WHERE env = ?1 AND owner_id = ?2)");
        s.bind(envText(environment)).bind(ownerID);
        auto row = one<std::int64_t>(s, [](const Statement& st) { return st.integer(0); });
        if (!row) return std::unexpected(row.error());
        return row->value_or(0);
    }

private:
    std::shared_ptr<SqliteStore> store_;
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace

SqliteStore::~SqliteStore() {
    for (sqlite3* db : pool_) sqlite3_close_v2(db);
}

Result<sqlite3*> SqliteStore::take() {
    {
        std::lock_guard lock(mutex_);
        if (!pool_.empty()) {
            sqlite3* db = pool_.back();
            pool_.pop_back();
            return db;
        }
    }
    sqlite3* db = nullptr;
    auto file = folder_ / "container.sqlite";
    int rc =
        sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        CloudError error = sqliteError(db, rc);
        sqlite3_close_v2(db);
        return std::unexpected(error);
    }
    ::chmod(file.c_str(), 0600);
    sqlite3_busy_timeout(db, 5000);
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
        if (auto r = exec(db, pragma); !r) {
            sqlite3_close_v2(db);
            return std::unexpected(r.error());
        }
    }
    return db;
}

void SqliteStore::giveBack(sqlite3* db) {
    std::lock_guard lock(mutex_);
    if (pool_.size() < 8)
        pool_.push_back(db);
    else
        sqlite3_close_v2(db);
}

Result<std::unique_ptr<Transaction>> SqliteStore::begin(bool write) {
    auto db = take();
    if (!db) return std::unexpected(db.error());
    auto transaction = std::make_unique<SqliteTransaction>(shared_from_this(), *db);
    if (auto r = exec(*db, write ? "BEGIN IMMEDIATE" : "BEGIN"); !r) {
        transaction->markFinished();
        return std::unexpected(r.error());
    }
    return transaction;
}

Result<std::shared_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(CloudErrorCode::badContainer,
                    "Cannot make the container folder " + folder.string());
    ::chmod(folder.c_str(), 0700);
    std::shared_ptr<SqliteStore> store(new SqliteStore(folder));
    auto connection = store->take();
    if (!connection) return std::unexpected(connection.error());
    sqlite3* db = *connection;
    if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) {
        store->giveBack(db);
        return std::unexpected(r.error());
    }
    bool ok = true;
    CloudError failure;
    {
        Statement user(db, "PRAGMA user_version");
        auto row = user.step();
        std::int64_t version = row && *row ? user.integer(0) : 0;
        const auto& migrations = sqliteMigrations();
        if (version > static_cast<std::int64_t>(migrations.size())) {
            ok = false;
            failure = CloudError::make(CloudErrorCode::serverRejectedRequest);
        }
        for (std::size_t i = static_cast<std::size_t>(version); ok && i < migrations.size(); ++i) {
            std::string sql(migrations[i].sql);
            if (auto r = exec(db, sql.c_str()); !r) {
                ok = false;
                failure = r.error();
            }
        }
        if (ok && version < static_cast<std::int64_t>(migrations.size())) {
            std::string pragma = "PRAGMA user_version = " + std::to_string(migrations.size());
            if (auto r = exec(db, pragma.c_str()); !r) {
                ok = false;
                failure = r.error();
            }
        }
    }
    if (!ok) {
        (void)exec(db, "ROLLBACK");
        store->giveBack(db);
        return std::unexpected(failure);
    }
    auto committed = exec(db, "COMMIT");
    store->giveBack(db);
    if (!committed) return std::unexpected(committed.error());
    return store;
}

std::filesystem::path SqliteStore::blobFile(Environment environment, std::int64_t ownerID,
                                            const std::string& sha256) const {
    return folder_ / "assets" / envText(environment) / std::to_string(ownerID) /
           sha256.substr(0, 2) / sha256;
}

Result<void> SqliteStore::readBlob(Environment environment, std::int64_t ownerID,
                                   const std::string& sha256, const BlobSink& sink) {
    std::ifstream in(blobFile(environment, ownerID, sha256), std::ios::binary);
    if (!in) return fail(CloudErrorCode::assetFileNotFound);
    std::vector<std::uint8_t> buffer(1 << 20);
    while (in) {
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
        auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        if (auto r = sink(std::span(buffer.data(), n)); !r) return r;
    }
    return {};
}

Result<AssetContent> SqliteStore::importBlobFile(Environment environment, std::int64_t ownerID,
                                                 const std::filesystem::path& source) {
    // Copied first and hashed from the copy, so a file changed or removed under
    // the save can never be stored under another file's hash.
    auto folder = folder_ / "assets" / envText(environment) / std::to_string(ownerID);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto temporary = folder / (".incoming-" + UUID::random().string());
    std::filesystem::copy_file(source, temporary, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return fail(CloudErrorCode::assetFileNotFound);
    }
    auto cleanup = [&] { std::filesystem::remove(temporary, ec); };
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cleanup();
        return fail(CloudErrorCode::assetFileNotFound);
    }
    ::fsync(fd);
    ::close(fd);
    auto digest = SHA256::hashFile(temporary);
    auto size = std::filesystem::file_size(temporary, ec);
    if (!digest || ec) {
        cleanup();
        return fail(CloudErrorCode::assetFileNotFound);
    }
    AssetContent content{SHA256::hexDigest(*digest), size};
    auto target = blobFile(environment, ownerID, content.sha256);
    std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        cleanup();
        return fail(CloudErrorCode::internalError, "Cannot store an asset: " + ec.message());
    }
    return content;
}

}  // namespace platform::cloud::server

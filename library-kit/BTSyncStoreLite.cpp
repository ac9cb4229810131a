/*
 * Keeps folders, assets, per-environment upload state, meta values and server system fields in one
 * SQLite file. open() builds the store, and configure() then creates or upgrades the schema before
 * a caller gets the object. Public operations enter through onQueue, so the connection is used on
 * one queue; helpers such as prepare, write, count, readFolders and readAssets expect to be on it
 * already. File facts live in assets, while what has been uploaded or is still pending lives in
 * uploadState, keyed by environment and asset. A change of content seen in one environment is
 * carried to the others, and rows marked verified = 0 wait for applyVerdicts to settle them.
 */
#include "library-kit/BTSyncStoreLite.hpp"

#include <algorithm>
#include <type_traits>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"

namespace librarykit {

using platform::SQLiteStatement;

namespace {

// Fallback text for storeError, so that a StoreError made there has a message even when SQLite
// gives none.
constexpr std::string_view kUnknownError = "errore sconosciuto";

// Every name that reaches SQL text comes from here; values are always bound.
struct ColumnAddition {
    // The three parts are joined into ALTER TABLE text, since SQLite cannot bind identifiers. A
    // NOT NULL definition also needs a non-null DEFAULT, or SQLite refuses to add the column.
    std::string_view table, column, definition;
};
// Entry 0 must stay folders.zoneName, because configure() picks that definition by index. New
// columns can go after it.
constexpr std::array kColumnAdditions{
    ColumnAddition{"folders", "zoneName", "TEXT NOT NULL DEFAULT ''"},
    ColumnAddition{"assets", "maskDigest", "TEXT NOT NULL DEFAULT ''"},
    ColumnAddition{"assets", "maskModifiedAt", "REAL"},
};
constexpr std::string_view kCreateFolders =
    "CREATE TABLE IF NOT EXISTS folders (folderID TEXT PRIMARY KEY NOT NULL, "
    "macPath TEXT NOT NULL DEFAULT '', displayPath TEXT NOT NULL DEFAULT '', "
    "rootName TEXT NOT NULL DEFAULT '', zoneName TEXT NOT NULL DEFAULT '');";
// maskDigest and maskModifiedAt are left out here; configure() adds them from kColumnAdditions, to
// a new file as well as to an older one.
constexpr std::string_view kCreateAssets =
    "CREATE TABLE IF NOT EXISTS assets (assetID TEXT PRIMARY KEY NOT NULL, "
    "folderID TEXT NOT NULL, relativePath TEXT NOT NULL DEFAULT '', "
    "rootPath TEXT NOT NULL DEFAULT '', byteSize INTEGER NOT NULL DEFAULT 0, "
    "fileModifiedAt REAL NOT NULL DEFAULT 0, fingerprint TEXT NOT NULL DEFAULT '', "
    "xmpDigest TEXT NOT NULL DEFAULT '', xmpModifiedAt REAL);";
// These run after the folders and assets tables are complete, because the indexes name assets
// columns, and before the migrations, which write to uploadState and meta. In uploadState,
// verified defaults to 1, so a row counts as unverified only when a statement stores 0.
constexpr std::array<std::string_view, 6> kCreateRest{
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value BLOB);",
    "CREATE TABLE IF NOT EXISTS uploadState (env TEXT NOT NULL, assetID TEXT NOT NULL, "
    "thumbUploadedForMtime REAL, proxyUploadedForMtime REAL, "
    "thumbTiersUploaded INTEGER NOT NULL DEFAULT 0, pendingMask INTEGER NOT NULL DEFAULT 0, "
    "recordChangeTag TEXT, verified INTEGER NOT NULL DEFAULT 1, "
    "PRIMARY KEY (env, assetID)) WITHOUT ROWID;",
    "CREATE TABLE IF NOT EXISTS serverSystemFields (env TEXT NOT NULL, zoneName TEXT NOT NULL, "
    "ownerName TEXT NOT NULL, recordName TEXT NOT NULL, systemFields BLOB NOT NULL, "
    "PRIMARY KEY (env, zoneName, ownerName, recordName)) WITHOUT ROWID;",
    "CREATE INDEX IF NOT EXISTS assets_folder ON assets(folderID);",
    "CREATE INDEX IF NOT EXISTS assets_path ON assets(rootPath, relativePath);",
    "CREATE INDEX IF NOT EXISTS assets_fingerprint ON assets(fingerprint);",
};

// Upload columns that files before format 2 kept in `assets`, with what an
// absent one copies as.
struct OldUploadColumn {
    std::string_view name, absent;
};
// migrateToPerEnvironment walks this array twice, once for the target columns and once for the
// selected values, so one order serves both lists and they cannot drift apart.
constexpr std::array kOldUploadColumns{
    OldUploadColumn{"thumbUploadedForMtime", "NULL"},
    OldUploadColumn{"proxyUploadedForMtime", "NULL"},
    OldUploadColumn{"thumbTiersUploaded", "0"},
    OldUploadColumn{"pendingMask", "0"},
    OldUploadColumn{"recordChangeTag", "NULL"},
};
// Bare meta keys that the format 2 migration renames by adding the production suffix. kBackfillKey
// is deleted in the same step without being copied.
constexpr std::array<std::string_view, 3> kEngineStateKeys{"engineState", "sharedEngineState",
                                                           "engineStateShared"};
constexpr std::string_view kBackfillKey = "systemFieldsBackfill";

// readFolders reads these columns by position, so a new column belongs at the end, and both places
// change together.
constexpr std::string_view kFolderSelect =
    "SELECT folderID, macPath, displayPath, rootName, zoneName FROM folders";
// readAssets reads by position: thumbUploadedForMtime is column 9 and maskModifiedAt is column 15.
// ?1 is the environment, so conditions appended to this text start at ?2. The environment test
// sits in ON and not in WHERE, which keeps assets that have no upload row in this environment;
// their mask and tiers then read as 0, and the other upload columns as NULL.
constexpr std::string_view kAssetSelect =
    "SELECT a.assetID, a.folderID, a.relativePath, a.rootPath, a.byteSize, a.fileModifiedAt, "
    "a.fingerprint, a.xmpDigest, a.xmpModifiedAt, u.thumbUploadedForMtime, "
    "u.proxyUploadedForMtime, COALESCE(u.thumbTiersUploaded, 0), COALESCE(u.pendingMask, 0), "
    "u.recordChangeTag, a.maskDigest, a.maskModifiedAt FROM assets a LEFT JOIN uploadState u "
    "ON u.env = ?1 AND u.assetID = a.assetID";

// SQLite compares TEXT case-sensitively by default, so every UUID that is stored or looked up must
// go through this one spelling. A lowercase id would match no row.
std::string idText(const platform::UUID& id) {
    return uppercaseUUIDString(id);
}

// Dates are stored as REAL seconds of Unix time, and an absent date becomes NULL. dateColumn is
// the inverse, so "no date" survives a round trip and is not confused with time 0.
std::optional<double> unixTime(const std::optional<platform::Date>& date) {
    if (!date) return std::nullopt;
    return date->unixTime();
}
std::optional<platform::Date> dateColumn(const SQLiteStatement& s, int column) {
    auto seconds = s.optionalReal(column);
    if (!seconds) return std::nullopt;
    return platform::Date::fromUnixTime(*seconds);
}

// The components of a display path, empty ones dropped.
std::vector<std::string_view> pathComponents(std::string_view path) {
    // The parts are views into the caller's text and own nothing, so that text must outlive them
    // and must not be moved while they are still read.
    std::vector<std::string_view> parts;
    BTSchema::pathComponentViews(path, parts);
    return parts;
}

// Compares whole components: {Trips, Rome} is a prefix of {Trips, Rome, Day1} but not of {Trips,
// Romeo}. The size test must come first, because std::equal reads prefix.size() elements from
// path. An empty prefix matches every path, so callers deal with that case themselves.
bool startsWith(const std::vector<std::string_view>& path,
                const std::vector<std::string_view>& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

// These strings are stored in the env columns and in meta key suffixes. Changing one would cut
// existing rows off from the environment they belong to.
std::string_view BTSyncStoreLite::rawValue(Environment environment) {
    return environment == Environment::production ? "Production" : "Development";
}

// Inverse of rawValue, by exact and case-sensitive match: "Production" is found, while
// "production" gives nullopt.
std::optional<BTSyncStoreLite::Environment> BTSyncStoreLite::environment(std::string_view raw) {
    for (auto environment : allEnvironments)
        if (rawValue(environment) == raw) return environment;
    return std::nullopt;
}

std::string BTSyncStoreLite::StoreError::description() const {
    return (kind == Kind::open ? "BTSyncStoreLite: apertura fallita — " : "BTSyncStoreLite: ") +
           message;
}

// --- connection ---------------------------------------------------------------

BTSyncStoreLite::BTSyncStoreLite(std::string queueLabel, Environment environment)
    : environment_(environment), queue_(std::move(queueLabel)) {}

// Closes the connection on the queue that uses it, after the work already running there. A store
// dropped by a failed open() also comes through here, possibly before db_ was opened.
BTSyncStoreLite::~BTSyncStoreLite() {
    onQueue([this] { db_.close(); });
}

// Runs body on the queue and waits for its result, so lambdas may capture the caller's locals by
// reference. Calls nest: upsertAsset is on the queue when it calls inTransaction, which enters
// again, so syncResult has to accept a call made from its own queue. A lambda that returns both a
// plain value and std::unexpected must spell out its return type.
template <class F>
auto BTSyncStoreLite::onQueue(F&& body) -> decltype(body()) {
    return queue_.syncResult(std::forward<F>(body));
}

BTSyncStoreLite::Result<std::unique_ptr<BTSyncStoreLite>> BTSyncStoreLite::open(
    const std::filesystem::path& file, std::string queueLabel, Environment environment) {
    std::unique_ptr<BTSyncStoreLite> store(new BTSyncStoreLite(std::move(queueLabel), environment));
    // The file holds the user's paths: it and its log files are the user's only
    // (the door makes them so). A damaged file is left as it is for the user.
    platform::SQLiteDatabase::Options options;
    // A missing parent folder is not created on the way.
    options.createFolder = false;
    auto opened = platform::SQLiteDatabase::open(file, options);
    if (!opened) return std::unexpected(storeError(opened.error()));
    // Assigned without the queue because no one else holds the store yet. From configure() on,
    // database work goes through onQueue.
    store->db_ = std::move(*opened);
    auto configured = store->onQueue([&] { return store->configure(); });
    if (!configured) return std::unexpected(configured.error());
    return store;
}

// Only the sql kind is kept as such; any other kind of platform error is reported as a failed
// open, which gives it the longer prefix in description().
BTSyncStoreLite::StoreError BTSyncStoreLite::storeError(
    const platform::SQLiteDatabase::Error& error) {
    const auto kind = error.kind == platform::SQLiteDatabase::Error::Kind::sql
                          ? StoreError::Kind::sql
                          : StoreError::Kind::open;
    return StoreError{kind, error.message.empty() ? std::string(kUnknownError) : error.message};
}

// Reads the connection's last error, so it must be called straight after the failing step, before
// another statement replaces that error.
BTSyncStoreLite::StoreError BTSyncStoreLite::sqlError() const {
    return storeError(db_.lastError());
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::execute(std::string_view sql) {
    auto done = db_.execute(sql);
    if (done) return {};
    // Without a message from SQLite the statement itself says what failed.
    if (done.error().message.empty())
        return std::unexpected(StoreError{StoreError::Kind::sql, std::string(sql)});
    return std::unexpected(storeError(done.error()));
}

// Each call compiles a statement of its own, so nested or repeated use of the same SQL cannot
// disturb another caller's bindings or cursor.
BTSyncStoreLite::Result<BTSyncStoreLite::Prepared> BTSyncStoreLite::prepare(std::string_view sql) {
    auto statement = db_.prepareUncached(sql);
    if (!statement) return std::unexpected(storeError(statement.error()));
    return Prepared(std::move(*statement));
}

// One step is enough, since an INSERT, UPDATE or DELETE without RETURNING runs to its end in a
// single step. Changing no rows is still success, so an update for an unknown id reports no error.
BTSyncStoreLite::Result<void> BTSyncStoreLite::stepWrite(SQLiteStatement& statement) {
    const int rc = statement.step();
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
    return std::unexpected(sqlError());
}

// Prepares, binds and steps once. The bind callback has to fill every parameter itself, because
// SQLite treats an unbound one as NULL.
BTSyncStoreLite::Result<void> BTSyncStoreLite::write(std::string_view sql, const Binder& bind) {
    auto s = prepare(sql);
    if (!s) return std::unexpected(s.error());
    bind(**s);
    return stepWrite(**s);
}

BTSyncStoreLite::Result<std::int64_t> BTSyncStoreLite::count(std::string_view sql,
                                                             const Binder& bind) {
    auto s = prepare(sql);
    if (!s) return std::unexpected(s.error());
    bind(**s);
    return (*s)->step() == SQLITE_ROW ? (*s)->integer(0) : 0;
}

BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::Bytes>> BTSyncStoreLite::readBytes(
    std::string_view sql, const Binder& bind) {
    auto s = prepare(sql);
    if (!s) return std::unexpected(s.error());
    bind(**s);
    // A missing row, a NULL and an empty blob all come back as nullopt, so a caller cannot tell
    // them apart.
    if ((*s)->step() != SQLITE_ROW) return std::nullopt;
    auto bytes = (*s)->blob(0);  // an empty blob and NULL both read as none
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Gives false when the file is already at toVersion or later, and true when body ran and was
// committed. The version statement runs in the same transaction as body, so an interrupted upgrade
// leaves the old number and the whole step runs again at the next open. Steps must therefore be
// called in ascending order, as configure() does with 2 and then 3.
BTSyncStoreLite::Result<bool> BTSyncStoreLite::migrate(int toVersion, std::string_view setVersion,
                                                       const std::function<Result<void>()>& body) {
    auto version = userVersion();
    if (!version) return std::unexpected(version.error());
    if (*version >= toVersion) return false;
    if (auto done = inOpenTransaction([&]() -> Result<void> {
            if (auto ran = body(); !ran) return ran;
            return execute(setVersion);
        });
        !done)
        return std::unexpected(done.error());
    return true;
}

// Public way into inOpenTransaction. Code that is already on the queue and wants no second entry,
// such as migrate, calls inOpenTransaction directly.
BTSyncStoreLite::Result<void> BTSyncStoreLite::inTransaction(
    const std::function<Result<void>()>& body) {
    return onQueue([&] { return inOpenTransaction(body); });
}

// The platform's transaction knows only its own error type. The body's StoreError is therefore
// kept in failure, and the blank Error merely tells the transaction that the body failed. failure
// is checked first, otherwise the caller would get that blank error in place of the real cause;
// done then covers failures of the transaction itself.
BTSyncStoreLite::Result<void> BTSyncStoreLite::inOpenTransaction(
    const std::function<Result<void>()>& body) {
    std::optional<StoreError> failure;
    auto done = db_.transaction([&]() -> platform::SQLiteDatabase::Result<void> {
        if (auto ran = body(); !ran) {
            failure = ran.error();
            return std::unexpected(platform::SQLiteDatabase::Error{});
        }
        return {};
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (!done) return std::unexpected(storeError(done.error()));
    return {};
}

// IMMEDIATE takes the write lock at once, so a competing writer shows up here and not halfway
// through the work. The transaction stays open between queue entries, so whatever else runs on
// this store before the commit or rollback becomes part of it.
BTSyncStoreLite::Result<void> BTSyncStoreLite::beginTransaction() {
    return onQueue([&] { return execute("BEGIN IMMEDIATE;"); });
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::commitTransaction() {
    return onQueue([&] { return execute("COMMIT;"); });
}

void BTSyncStoreLite::rollbackTransaction() {
    onQueue([&] {
        // SQLite can end a transaction by itself after some errors, and a ROLLBACK with none open
        // is an error, so the state is checked first. The result is dropped because the function
        // has no way to report it.
        if (db_.inTransaction()) (void)execute("ROLLBACK;");
    });
}

// Empties the tables but keeps the schema and user_version, so no migration runs again. It stops
// at the first failure and opens no transaction, so earlier deletes stay unless the caller has one
// open.
BTSyncStoreLite::Result<void> BTSyncStoreLite::deleteAll() {
    return onQueue([&]() -> Result<void> {
        for (auto sql : {"DELETE FROM uploadState;", "DELETE FROM assets;", "DELETE FROM folders;",
                         "DELETE FROM meta;", "DELETE FROM serverSystemFields;"})
            if (auto done = execute(sql); !done) return done;
        return {};
    });
}

// --- schema and migrations -------------------------------------------------------

BTSyncStoreLite::Result<int> BTSyncStoreLite::userVersion() {
    auto s = prepare("PRAGMA user_version;");
    if (!s) return std::unexpected(s.error());
    return (*s)->step() == SQLITE_ROW ? static_cast<int>((*s)->integer(0)) : 0;
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::addColumnIfMissing(std::string_view table,
                                                                  std::string_view column,
                                                                  std::string_view definition) {
    {
        // A table that does not exist gives no rows here, just like a missing column, and the
        // ALTER TABLE would then fail. The table must be created first. The inner block drops the
        // probe statement before the table is altered.
        auto s = prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
        if (!s) return std::unexpected(s.error());
        (*s)->bind(1, table);
        (*s)->bind(2, column);
        if ((*s)->step() == SQLITE_ROW) return {};
    }
    return execute("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) +
                   " " + std::string(definition) + ";");
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::configure() {
    for (auto sql :
         {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;", "PRAGMA foreign_keys=ON;"})
        if (auto done = execute(sql); !done) return done;
    auto found = userVersion();
    if (!found) return std::unexpected(found.error());
    // Remembered before the migrations raise the number, so it tells which format the file had on
    // arrival.
    foundFormatVersion_ = *found;
    if (auto done = execute(kCreateFolders); !done) return done;
    if (auto done = addColumnIfMissing("folders", "zoneName", kColumnAdditions[0].definition);
        !done)
        return done;
    if (auto done = execute(kCreateAssets); !done) return done;
    // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so later columns have to be added
    // one by one. folders.zoneName comes up again here and is simply found present.
    for (const auto& addition : kColumnAdditions)
        if (auto done = addColumnIfMissing(addition.table, addition.column, addition.definition);
            !done)
            return done;
    for (auto sql : kCreateRest)
        if (auto done = execute(sql); !done) return done;
    // The order matters: step 2 fills uploadState from the old assets columns, and step 3 then
    // changes the rows that step 2 produced.
    if (auto done = migrateToPerEnvironment(); !done) return done;
    return migrateProxySize();
}

// Moves upload state out of assets into one row per environment. Each copy is stored with verified
// = 0, so unverifiedAssets lists it until applyVerdicts settles what that environment really
// holds.
BTSyncStoreLite::Result<void> BTSyncStoreLite::migrateToPerEnvironment() {
    std::int64_t migrated = 0;
    auto ran = migrate(2, "PRAGMA user_version = 2;", [&]() -> Result<void> {
        std::set<std::string, std::less<>> columns;
        {
            auto s = prepare("SELECT name FROM pragma_table_info('assets');");
            if (!s) return std::unexpected(s.error());
            while ((*s)->step() == SQLITE_ROW) columns.insert((*s)->text(0).value_or(""));
        }
        // The presence of pendingMask marks an assets table from before format 2. kCreateAssets
        // does not create that column, so a new file skips the copy and reports 0 migrated assets.
        if (columns.contains("pendingMask")) {
            std::string copy = "INSERT OR IGNORE INTO uploadState (env, assetID";
            for (const auto& old : kOldUploadColumns) copy += ", " + std::string(old.name);
            copy += ", verified) SELECT ?1, assetID";
            // A column the old file lacks is replaced by its literal. Without recordChangeTag, for
            // instance, the text ends in "NULL, 0 FROM assets;", where the last 0 is verified.
            // Only names from kOldUploadColumns enter the SQL, not names read from the file.
            for (const auto& old : kOldUploadColumns)
                copy += ", " + std::string(columns.contains(old.name) ? old.name : old.absent);
            copy += ", 0 FROM assets;";
            for (auto environment : allEnvironments)
                if (auto done =
                        write(copy, [&](SQLiteStatement& q) { q.bind(1, rawValue(environment)); });
                    !done)
                    return done;
            auto counted = count("SELECT COUNT(*) FROM assets;", [](SQLiteStatement&) {});
            if (!counted) return std::unexpected(counted.error());
            migrated = *counted;
        }
        if (auto done = execute("DROP TABLE IF EXISTS recordSystemFields;"); !done) return done;
        // "engineState" becomes "engineState@Production", the form environmentKey builds, so
        // metaValue finds it when the store runs in production. A key with no row copies nothing.
        // No copy is made for Development.
        const auto production = "@" + std::string(rawValue(Environment::production));
        for (auto key : kEngineStateKeys)
            if (auto done = write("INSERT OR REPLACE INTO meta (key, value) SELECT ?1, value FROM "
                                  "meta WHERE key = ?2;",
                                  [&](SQLiteStatement& q) {
                                      q.bind(1, std::string(key) + production);
                                      q.bind(2, key);
                                  });
                !done)
                return done;
        // The bare keys go only after the copies are made; the other way round the state would be
        // lost. kBackfillKey has no copy, so its value is gone after this step.
        for (auto key :
             {kEngineStateKeys[0], kEngineStateKeys[1], kEngineStateKeys[2], kBackfillKey})
            if (auto done = runWithID("DELETE FROM meta WHERE key = ?1;", std::string(key)); !done)
                return done;
        return {};
    });
    if (!ran) return std::unexpected(ran.error());
    // Set only once the transaction has been committed, so a rolled-back migration leaves both
    // members untouched. A new file also counts as migrated here, with an asset count of 0.
    if (*ran) {
        migratedAssetCount_ = migrated;
        didMigrateToPerEnvironment_ = true;
    }
    return {};
}

// Marks every asset whose proxy was already uploaded as pending again, in all environments, and
// notes how many each one had. The bit is OR-ed in, so other pending work stays queued, and
// proxyUploadedForMtime keeps its value.
BTSyncStoreLite::Result<void> BTSyncStoreLite::migrateProxySize() {
    std::map<Environment, std::int64_t> counts;
    auto ran = migrate(3, "PRAGMA user_version = 3;", [&]() -> Result<void> {
        for (auto environment : allEnvironments) {
            auto counted = count(
                "SELECT COUNT(*) FROM uploadState WHERE env = ?1 AND "
                "proxyUploadedForMtime IS NOT NULL;",
                [&](SQLiteStatement& q) { q.bind(1, rawValue(environment)); });
            if (!counted) return std::unexpected(counted.error());
            counts[environment] = *counted;
        }
        return write(
            "UPDATE uploadState SET pendingMask = pendingMask | ?1 "
            "WHERE proxyUploadedForMtime IS NOT NULL;",
            [](SQLiteStatement& q) { q.bind(1, std::int64_t{Pending::proxy}); });
    });
    if (!ran) return std::unexpected(ran.error());
    // Left alone when the step was skipped, so counts appear only in the session that ran the
    // migration.
    if (*ran) requeuedProxyCounts_ = std::move(counts);
    return {};
}

// --- folders ---------------------------------------------------------------------

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::readFolders(
    std::string_view rest, std::optional<std::string_view> parameter) {
    auto s = prepare(std::string(kFolderSelect) + std::string(rest));
    if (!s) return std::unexpected(s.error());
    if (parameter) (*s)->bind(1, *parameter);
    std::vector<FolderRow> rows;
    while ((*s)->step() == SQLITE_ROW) {
        auto id = platform::UUID::parse((*s)->text(0).value_or(""));
        // A row whose id does not parse is left out and does not make the whole read fail.
        if (!id) continue;
        FolderRow row{*id, (*s)->text(1).value_or(""), (*s)->text(2).value_or(""),
                      (*s)->text(3).value_or(""), (*s)->text(4).value_or("")};
        // An empty zone name stands for the library zone, so callers see the real name. A query
        // that filters by zone must treat both spellings alike, as folders(inZone) and
        // forgetZoneUploads do.
        if (row.zoneName.empty()) row.zoneName = BTSchema::libraryZoneName;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {
// Turns a list result into an optional: an error passes through, an empty list becomes an empty
// optional, and extra rows are dropped. It sits below readFolders because the anonymous namespace
// is reopened here.
template <class T>
std::expected<std::optional<T>, BTSyncStoreLite::StoreError> first(
    std::expected<std::vector<T>, BTSyncStoreLite::StoreError> rows) {
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<T>();
    return std::optional<T>(std::move(rows->front()));
}
}  // namespace

// On conflict the zone is deliberately absent from the SET list: row.zoneName counts only for a
// new folder, and an existing one keeps its zone until setZone changes it. A caller with an
// outdated FolderRow therefore cannot move a folder back to another zone.
BTSyncStoreLite::Result<void> BTSyncStoreLite::upsertFolder(const FolderRow& row) {
    return onQueue([&] {
        return write(
            "INSERT INTO folders (folderID, macPath, displayPath, rootName, zoneName) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(folderID) DO UPDATE SET "
            "macPath = excluded.macPath, displayPath = excluded.displayPath, "
            "rootName = excluded.rootName;",
            [&](SQLiteStatement& q) {
                q.bind(1, idText(row.folderID));
                q.bind(2, row.macPath);
                q.bind(3, row.displayPath);
                q.bind(4, row.rootName);
                q.bind(5, row.zoneName);
            });
    });
}

BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::folder(
    const platform::UUID& id) {
    return onQueue([&] { return first(readFolders(" WHERE folderID = ?1;", idText(id))); });
}

// No constraint makes macPath unique. If several folders share one, LIMIT 1 returns one of them
// without promising which.
BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::folder(
    std::string_view macPath) {
    return onQueue([&] { return first(readFolders(" WHERE macPath = ?1 LIMIT 1;", macPath)); });
}

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::allFolders() {
    return onQueue([&] { return readFolders(" ORDER BY displayPath;", std::nullopt); });
}

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::folders(
    std::string_view inZone) {
    return onQueue([&] {
        // Rows with an empty zone name belong to the library zone, so only that zone's query has
        // to look for both forms.
        return readFolders(inZone == BTSchema::libraryZoneName
                               ? " WHERE zoneName = ?1 OR zoneName = '' ORDER BY displayPath;"
                               : " WHERE zoneName = ?1 ORDER BY displayPath;",
                           inZone);
    });
}

// Finds the subtree in memory: SQL narrows by rootName, then components are compared, which a text
// prefix in SQL could not do correctly. With base {Trips, Rome}, {Trips, Rome, Day1} is below it
// and {Trips, Romeo} is not. With includingSelf, every folder of the same root with the same
// components is kept, not just the one with the same id.
BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::folders(
    const FolderRow& under, bool includingSelf) {
    return onQueue([&]() -> Result<std::vector<FolderRow>> {
        auto rows = readFolders(" WHERE rootName = ?1;", under.rootName);
        if (!rows) return rows;
        const auto base = pathComponents(under.displayPath);
        std::vector<std::pair<std::size_t, FolderRow>> kept;
        for (auto& row : *rows) {
            const auto parts = pathComponents(row.displayPath);
            if (!startsWith(parts, base)) continue;
            // A folder without components has no descendants.
            const bool below = parts.size() > base.size() && !base.empty();
            if (below || (parts.size() == base.size() && includingSelf))
                kept.emplace_back(parts.size(), std::move(row));
        }
        // Parents come before their children, since a shorter path sorts first; folders of equal
        // depth are ordered by display path. Callers can process the list in this order and meet
        // each ancestor before its descendants.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return a.second.displayPath < b.second.displayPath;
        });
        std::vector<FolderRow> result;
        for (auto& [depth, row] : kept) result.push_back(std::move(row));
        return result;
    });
}

// Finds the nearest folder above this one that has a shared zone. For path {A, B, C} with shared
// folders at {A} and {A, B}, the second wins because depth 2 is greater than 1. The folder itself,
// other folders at the same path and folders without components are passed over; with no match the
// result is nullopt.
BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::FolderRow>> BTSyncStoreLite::sharedAncestor(
    const FolderRow& of) {
    return onQueue([&]() -> Result<std::optional<FolderRow>> {
        auto rows = readFolders(" WHERE rootName = ?1;", of.rootName);
        if (!rows) return std::unexpected(rows.error());
        const auto path = pathComponents(of.displayPath);
        std::optional<FolderRow> best;
        std::size_t bestDepth = 0;
        for (auto& row : *rows) {
            if (row.folderID == of.folderID || !BTSchema::isSharedFolderZoneName(row.zoneName))
                continue;
            const auto parts = pathComponents(row.displayPath);
            if (parts.empty() || parts.size() >= path.size() || !startsWith(path, parts)) continue;
            // Strictly greater, so of two shared folders at the same depth the first one read is
            // kept. parts holds views into row.displayPath and is not used again once row has been
            // moved.
            if (!best || parts.size() > bestDepth) {
                bestDepth = parts.size();
                best = std::move(row);
            }
        }
        return best;
    });
}

// The one method here that changes the zone of a stored folder. An unknown folderID changes
// nothing and still succeeds.
BTSyncStoreLite::Result<void> BTSyncStoreLite::setZone(std::string_view zoneName,
                                                       const platform::UUID& folderID) {
    return onQueue([&] {
        return write("UPDATE folders SET zoneName = ?1 WHERE folderID = ?2;",
                     [&](SQLiteStatement& q) {
                         q.bind(1, zoneName);
                         q.bind(2, idText(folderID));
                     });
    });
}

// For statements whose only parameter is ?1. The id may be any text key; the meta deletes pass
// their key through it too.
BTSyncStoreLite::Result<void> BTSyncStoreLite::runWithID(std::string_view sql,
                                                         const std::string& id) {
    return write(sql, [&](SQLiteStatement& q) { q.bind(1, id); });
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::deleteFolder(const platform::UUID& id) {
    // No transaction of its own: a caller that needs all three or none opens one.
    return onQueue([&]() -> Result<void> {
        const auto text = idText(id);
        // Upload rows go first, in every environment, because they are found through the assets
        // that the second statement removes. In another order they would be left behind with no
        // asset.
        for (auto sql : {"DELETE FROM uploadState WHERE assetID IN "
                         "(SELECT assetID FROM assets WHERE folderID = ?1);",
                         "DELETE FROM assets WHERE folderID = ?1;",
                         "DELETE FROM folders WHERE folderID = ?1;"})
            if (auto done = runWithID(sql, text); !done) return done;
        return {};
    });
}

// --- assets ----------------------------------------------------------------------

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::readAssets(
    std::string_view rest, const std::function<void(SQLiteStatement&)>& bind) {
    auto s = prepare(std::string(kAssetSelect) + std::string(rest));
    if (!s) return std::unexpected(s.error());
    auto& q = **s;
    q.bind(1, rawValue(environment_));
    if (bind) bind(q);
    std::vector<AssetRow> rows;
    while (q.step() == SQLITE_ROW) {
        auto assetID = platform::UUID::parse(q.text(0).value_or(""));
        auto folderID = platform::UUID::parse(q.text(1).value_or(""));
        // Both ids must parse, otherwise the row is skipped and the read goes on.
        if (!assetID || !folderID) continue;
        AssetRow row;
        row.assetID = *assetID;
        row.folderID = *folderID;
        row.relativePath = q.text(2).value_or("");
        row.rootPath = q.text(3).value_or("");
        row.byteSize = q.integer(4);
        row.fileModifiedAt = platform::Date::fromUnixTime(q.real(5));
        row.fingerprint = q.text(6).value_or("");
        row.xmpDigest = q.text(7).value_or("");
        row.xmpModifiedAt = dateColumn(q, 8);
        row.thumbUploadedForMtime = dateColumn(q, 9);
        row.proxyUploadedForMtime = dateColumn(q, 10);
        row.thumbTiersUploaded = static_cast<int>(q.integer(11));
        row.pendingMask = static_cast<int>(q.integer(12));
        row.recordChangeTag = q.text(13);
        row.maskDigest = q.text(14).value_or("");
        row.maskModifiedAt = dateColumn(q, 15);
        rows.push_back(std::move(row));
    }
    return rows;
}

BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::asset(
    const platform::UUID& id) {
    return onQueue([&] {
        return first(readAssets(" WHERE a.assetID = ?2;",
                                [&](SQLiteStatement& s) { s.bind(2, idText(id)); }));
    });
}

// The index on these two columns is not unique, so LIMIT 1 picks one row if several share the
// path.
BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::asset(
    std::string_view rootPath, std::string_view relativePath) {
    return onQueue([&] {
        return first(readAssets(" WHERE a.rootPath = ?2 AND a.relativePath = ?3 LIMIT 1;",
                                [&](SQLiteStatement& s) {
                                    s.bind(2, rootPath);
                                    s.bind(3, relativePath);
                                }));
    });
}

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::assets(
    std::string_view fingerprint) {
    return onQueue([&] {
        return readAssets(" WHERE a.fingerprint = ?2;",
                          [&](SQLiteStatement& s) { s.bind(2, fingerprint); });
    });
}

BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::assets(
    const platform::UUID& inFolder) {
    return onQueue([&] {
        return readAssets(" WHERE a.folderID = ?2 ORDER BY a.relativePath;",
                          [&](SQLiteStatement& s) { s.bind(2, idText(inFolder)); });
    });
}

// Oldest files first. Assets without an upload row in this environment have a NULL mask, which
// fails the != 0 test, so they do not appear. SQLite reads a negative limit as no limit, while 0
// returns nothing.
BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>> BTSyncStoreLite::pendingAssets(
    int limit) {
    return onQueue([&] {
        return readAssets(" WHERE u.pendingMask != 0 ORDER BY a.fileModifiedAt LIMIT ?2;",
                          [&](SQLiteStatement& s) { s.bind(2, std::int64_t{limit}); });
    });
}

// Wraps the work in a transaction, because the comparison with the old row, the asset itself and
// the upload rows of all environments must agree. upsertAssetInTransaction opens none, so batch
// callers can put many rows in one.
BTSyncStoreLite::Result<void> BTSyncStoreLite::upsertAsset(const AssetRow& row) {
    return onQueue([&] { return inTransaction([&] { return upsertAssetInTransaction(row); }); });
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::upsertAssetInTransaction(const AssetRow& row) {
    const auto assetID = idText(row.assetID);
    const auto folderID = idText(row.folderID);
    const double modified = row.fileModifiedAt.unixTime();

    // How the stored row compares with the new one, which decides below whether other environments
    // must hear of it. It has to be read before the write, since afterwards the old values are
    // gone.
    enum class Prior { none, same, sameContent, changed } prior = Prior::none;
    {
        auto s = prepare(
            "SELECT folderID, relativePath, rootPath, byteSize, fileModifiedAt, fingerprint, "
            "xmpDigest, maskDigest FROM assets WHERE assetID = ?1;");
        if (!s) return std::unexpected(s.error());
        auto& q = **s;
        q.bind(1, assetID);
        if (q.step() == SQLITE_ROW) {
            // Content means fingerprint and XMP digest. A move, a new date or a new mask digest
            // with both unchanged gives sameContent; a row equal in all compared fields gives
            // same. The XMP and mask modification dates are written but not compared.
            const bool sameContent = q.text(5).value_or("") == row.fingerprint &&
                                     q.text(6).value_or("") == row.xmpDigest;
            const bool same = sameContent && q.text(0).value_or("") == folderID &&
                              q.text(1).value_or("") == row.relativePath &&
                              q.text(2).value_or("") == row.rootPath &&
                              q.integer(3) == row.byteSize && q.real(4) == modified &&
                              q.text(7).value_or("") == row.maskDigest;
            prior = same ? Prior::same : sameContent ? Prior::sameContent : Prior::changed;
        }
    }
    if (auto done = write(
            "INSERT INTO assets (assetID, folderID, relativePath, rootPath, byteSize, "
            "fileModifiedAt, fingerprint, xmpDigest, xmpModifiedAt, maskDigest, maskModifiedAt) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON CONFLICT(assetID) DO UPDATE "
            "SET folderID = excluded.folderID, relativePath = excluded.relativePath, "
            "rootPath = excluded.rootPath, byteSize = excluded.byteSize, "
            "fileModifiedAt = excluded.fileModifiedAt, fingerprint = excluded.fingerprint, "
            "xmpDigest = excluded.xmpDigest, xmpModifiedAt = excluded.xmpModifiedAt, "
            "maskDigest = excluded.maskDigest, maskModifiedAt = excluded.maskModifiedAt;",
            [&](SQLiteStatement& q) {
                q.bind(1, assetID);
                q.bind(2, folderID);
                q.bind(3, row.relativePath);
                q.bind(4, row.rootPath);
                q.bind(5, row.byteSize);
                q.bind(6, modified);
                q.bind(7, row.fingerprint);
                q.bind(8, row.xmpDigest);
                q.bindOptional(9, unixTime(row.xmpModifiedAt));
                q.bind(10, row.maskDigest);
                q.bindOptional(11, unixTime(row.maskModifiedAt));
            });
        !done)
        return done;
    // On conflict verified is left out of the SET list, so a row still waiting for a verdict stays
    // unverified after an ordinary save. The other upload fields are replaced by the caller's
    // values, not merged, so an outdated AssetRow would overwrite newer state.
    if (auto done = write(
            "INSERT INTO uploadState (env, assetID, thumbUploadedForMtime, proxyUploadedForMtime, "
            "thumbTiersUploaded, pendingMask, recordChangeTag, verified) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1) ON CONFLICT(env, assetID) DO UPDATE SET "
            "thumbUploadedForMtime = excluded.thumbUploadedForMtime, "
            "proxyUploadedForMtime = excluded.proxyUploadedForMtime, "
            "thumbTiersUploaded = excluded.thumbTiersUploaded, "
            "pendingMask = excluded.pendingMask, recordChangeTag = excluded.recordChangeTag;",
            [&](SQLiteStatement& q) {
                q.bind(1, rawValue(environment_));
                q.bind(2, assetID);
                q.bindOptional(3, unixTime(row.thumbUploadedForMtime));
                q.bindOptional(4, unixTime(row.proxyUploadedForMtime));
                q.bind(5, std::int64_t{row.thumbTiersUploaded});
                q.bind(6, std::int64_t{row.pendingMask});
                q.bindOptional(7, row.recordChangeTag);
            });
        !done)
        return done;
    bool carry = false;
    bool resetTiers = false;
    // same carries nothing, so saving upload progress here does not queue work elsewhere.
    // sameContent passes on pending bits if there are any. For a new or changed asset,
    // thumbTiersUploaded == 0 also resets the tiers elsewhere, even with an empty mask; with 2
    // tiers and mask 0, nothing is carried.
    switch (prior) {
        case Prior::same:
            break;
        case Prior::sameContent:
            carry = row.pendingMask != 0;
            break;
        case Prior::none:
        case Prior::changed:
            resetTiers = row.thumbTiersUploaded == 0;
            carry = resetTiers || row.pendingMask != 0;
            break;
    }
    if (!carry) return {};
    // Other environments gain bits but lose none: a mask of 4 there combined with 3 from here
    // gives 7. Their change tag, upload dates and verified flag stay as they are, and the tiers go
    // to 0 only when resetTiers is set.
    for (auto other : allEnvironments) {
        if (other == environment_) continue;
        if (auto done = write(
                "INSERT INTO uploadState (env, assetID, pendingMask, thumbTiersUploaded, verified) "
                "VALUES (?1, ?2, ?3, 0, 1) ON CONFLICT(env, assetID) DO UPDATE SET "
                "pendingMask = pendingMask | excluded.pendingMask, "
                "thumbTiersUploaded = CASE WHEN ?4 THEN 0 ELSE thumbTiersUploaded END;",
                [&](SQLiteStatement& q) {
                    q.bind(1, rawValue(other));
                    q.bind(2, assetID);
                    q.bind(3, std::int64_t{row.pendingMask});
                    q.bind(4, std::int64_t{resetTiers ? 1 : 0});
                });
            !done)
            return done;
    }
    return {};
}

// Adds bits without clearing others: 1 with bits 4 becomes 5. A missing upload row is created, and
// an existing row keeps its verified flag. Despite its trailing underscore, allEnvironments_ is
// the parameter and allEnvironments the list; when it is false, only the store's own environment
// is touched.
BTSyncStoreLite::Result<void> BTSyncStoreLite::addPending(int bits, const platform::UUID& assetID,
                                                          bool allEnvironments_) {
    return onQueue([&] {
        return inTransaction([&]() -> Result<void> {
            for (auto environment : allEnvironments) {
                if (!allEnvironments_ && environment != environment_) continue;
                if (auto done =
                        write("INSERT INTO uploadState (env, assetID, pendingMask, verified) "
                              "VALUES (?1, ?2, ?3, 1) ON CONFLICT(env, assetID) DO UPDATE SET "
                              "pendingMask = pendingMask | excluded.pendingMask;",
                              [&](SQLiteStatement& q) {
                                  q.bind(1, rawValue(environment));
                                  q.bind(2, idText(assetID));
                                  q.bind(3, std::int64_t{bits});
                              });
                    !done)
                    return done;
            }
            return {};
        });
    });
}

// Clears just the given bits, in the store's own environment: 7 without 2 leaves 5. Bits added
// meanwhile by addPending survive, because the mask is computed in SQL and not from a row read
// earlier.
BTSyncStoreLite::Result<void> BTSyncStoreLite::clearPending(int bits,
                                                            const platform::UUID& assetID) {
    return onQueue([&] {
        return write(
            "UPDATE uploadState SET pendingMask = pendingMask & ~?1 WHERE env = ?2 AND "
            "assetID = ?3;",
            [&](SQLiteStatement& q) {
                q.bind(1, std::int64_t{bits});
                q.bind(2, rawValue(environment_));
                q.bind(3, idText(assetID));
            });
    });
}

// The given SQL must take the digest as ?1, the date as ?2 and the asset id as ?3. Only assets is
// written by the two callers, so a new digest set this way queues no upload; that takes addPending
// or upsertAsset.
BTSyncStoreLite::Result<void> BTSyncStoreLite::setDigest(std::string_view sql,
                                                         std::string_view digest,
                                                         std::optional<platform::Date> modifiedAt,
                                                         const platform::UUID& assetID) {
    return onQueue([&]() -> Result<void> {
        auto s = prepare(sql);
        if (!s) return std::unexpected(s.error());
        (*s)->bind(1, digest);
        (*s)->bindOptional(2, unixTime(modifiedAt));
        (*s)->bind(3, idText(assetID));
        return stepWrite(**s);
    });
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::setXMPDigest(
    std::string_view digest, std::optional<platform::Date> modifiedAt,
    const platform::UUID& assetID) {
    return setDigest("UPDATE assets SET xmpDigest = ?1, xmpModifiedAt = ?2 WHERE assetID = ?3;",
                     digest, modifiedAt, assetID);
}

BTSyncStoreLite::Result<void> BTSyncStoreLite::setMaskDigest(
    std::string_view digest, std::optional<platform::Date> modifiedAt,
    const platform::UUID& assetID) {
    return setDigest("UPDATE assets SET maskDigest = ?1, maskModifiedAt = ?2 WHERE assetID = ?3;",
                     digest, modifiedAt, assetID);
}

// Makes the store doubt what it believes is uploaded for one zone, in its own environment only.
// records sets verified = 0, which puts the assets back into unverifiedAssets and lets
// applyVerdicts act on them; previews queues bit 4 for assets that have an uploaded proxy. Both
// updates share a transaction, so they take effect together or not at all.
BTSyncStoreLite::Result<void> BTSyncStoreLite::forgetZoneUploads(std::string_view zoneName,
                                                                  bool records, bool previews) {
    // Continues a WHERE clause that already uses ?1 for the environment. ?3 is 1 only for the
    // library zone, whose folders may still have an empty zone name.
    static constexpr std::string_view inZone =
        " AND assetID IN (SELECT a.assetID FROM assets a JOIN folders f ON a.folderID = "
        "f.folderID WHERE f.zoneName = ?2 OR (?3 = 1 AND f.zoneName = ''));";
    const auto binder = [&](SQLiteStatement& q) {
        q.bind(1, rawValue(environment_));
        q.bind(2, zoneName);
        q.bind(3, std::int64_t{zoneName == BTSchema::libraryZoneName ? 1 : 0});
    };
    return onQueue([&] {
        return inTransaction([&]() -> Result<void> {
            if (records)
                if (auto done = write(
                        std::string("UPDATE uploadState SET verified = 0 WHERE env = ?1") +
                            std::string(inZone),
                        binder);
                    !done)
                    return done;
            if (!previews) return {};
            return write(std::string("UPDATE uploadState SET pendingMask = pendingMask | 4 WHERE "
                                     "env = ?1 AND proxyUploadedForMtime IS NOT NULL") +
                             std::string(inZone),
                         binder);
        });
    });
}

// Creates the upload row if needed and otherwise changes only the tag. nullopt stores NULL, after
// which the row no longer counts as confirmed in uploadSummary.
BTSyncStoreLite::Result<void> BTSyncStoreLite::setRecordChangeTag(
    const std::optional<std::string>& tag, const platform::UUID& assetID) {
    return onQueue([&] {
        return write(
            "INSERT INTO uploadState (env, assetID, recordChangeTag, verified) "
            "VALUES (?1, ?2, ?3, 1) ON CONFLICT(env, assetID) DO UPDATE SET "
            "recordChangeTag = excluded.recordChangeTag;",
            [&](SQLiteStatement& q) {
                q.bind(1, rawValue(environment_));
                q.bind(2, idText(assetID));
                q.bindOptional(3, tag);
            });
    });
}

// Removes the upload rows of every environment, not just the current one, together with the asset.
// System fields are keyed by record and not by asset, so they stay until deleted separately.
BTSyncStoreLite::Result<void> BTSyncStoreLite::deleteAsset(const platform::UUID& id) {
    return onQueue([&] {
        return inTransaction([&]() -> Result<void> {
            const auto text = idText(id);
            if (auto done = runWithID("DELETE FROM uploadState WHERE assetID = ?1;", text); !done)
                return done;
            return runWithID("DELETE FROM assets WHERE assetID = ?1;", text);
        });
    });
}

// --- meta values and system fields ---------------------------------------------------

std::string BTSyncStoreLite::environmentKey(std::string_view key) const {
    return std::string(key) + "@" + std::string(rawValue(environment_));
}

BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::Bytes>> BTSyncStoreLite::readMeta(
    const std::string& key) {
    return onQueue([&]() -> Result<std::optional<Bytes>> {
        return readBytes("SELECT value FROM meta WHERE key = ?1;",
                         [&](SQLiteStatement& q) { q.bind(1, key); });
    });
}

// nullopt deletes the key. An empty value is not the same in the table, but readBytes reports it
// as none too, so it cannot serve as a marker.
BTSyncStoreLite::Result<void> BTSyncStoreLite::writeMeta(const std::optional<Bytes>& value,
                                                         const std::string& key) {
    return onQueue([&]() -> Result<void> {
        if (!value) return runWithID("DELETE FROM meta WHERE key = ?1;", key);
        auto s = prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2);");
        if (!s) return std::unexpected(s.error());
        (*s)->bind(1, key);
        (*s)->bindBlob(2, *value);
        return stepWrite(**s);
    });
}

// metaData and setMetaData use the key as given, shared by all environments, while metaValue and
// setMetaValue add the environment: "cursor" becomes "cursor@Development". A value written through
// one pair is not found by the other under the same name.
BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::Bytes>> BTSyncStoreLite::metaData(
    std::string_view key) {
    return readMeta(std::string(key));
}
BTSyncStoreLite::Result<void> BTSyncStoreLite::setMetaData(const std::optional<Bytes>& value,
                                                           std::string_view key) {
    return writeMeta(value, std::string(key));
}
BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::Bytes>> BTSyncStoreLite::metaValue(
    std::string_view key) {
    return readMeta(environmentKey(key));
}
BTSyncStoreLite::Result<void> BTSyncStoreLite::setMetaValue(const std::optional<Bytes>& value,
                                                            std::string_view key) {
    return writeMeta(value, environmentKey(key));
}

namespace {
// Fills ?1 to ?4 in the order that the system field statements share. A statement using this
// helper must number its key columns the same way and put anything else from ?5 on.
void bindKey(SQLiteStatement& s, std::string_view environment,
             const BTSyncStoreLite::RecordKey& key) {
    s.bind(1, environment);
    s.bind(2, key.zoneName);
    s.bind(3, key.ownerName);
    s.bind(4, key.recordName);
}
}  // namespace

BTSyncStoreLite::Result<std::optional<BTSyncStoreLite::Bytes>> BTSyncStoreLite::systemFields(
    const RecordKey& key) {
    return onQueue([&]() -> Result<std::optional<Bytes>> {
        return readBytes(
            "SELECT systemFields FROM serverSystemFields WHERE env = ?1 AND zoneName = ?2 AND "
            "ownerName = ?3 AND recordName = ?4;",
            [&](SQLiteStatement& q) { bindKey(q, rawValue(environment_), key); });
    });
}

// Each entry with bytes is stored, and each one without deletes its row. keepExisting affects only
// the stores: a present row then wins over the new bytes, but deletions still happen. If a key
// occurs twice, entries apply in order, so the last wins normally and the first with keepExisting.
// One failure undoes the whole batch.
BTSyncStoreLite::Result<void> BTSyncStoreLite::saveServerSystemFields(
    const std::vector<std::pair<RecordKey, std::optional<Bytes>>>& fields, bool keepExisting) {
    if (fields.empty()) return {};
    return onQueue([&] {
        return inTransaction([&]() -> Result<void> {
            auto insert = prepare(
                keepExisting ? "INSERT OR IGNORE INTO serverSystemFields (env, zoneName, "
                               "ownerName, recordName, systemFields) VALUES (?1, ?2, ?3, ?4, ?5);"
                             : "INSERT OR REPLACE INTO serverSystemFields (env, zoneName, "
                               "ownerName, recordName, systemFields) VALUES (?1, ?2, ?3, ?4, ?5);");
            if (!insert) return std::unexpected(insert.error());
            auto remove = prepare(
                "DELETE FROM serverSystemFields WHERE env = ?1 AND zoneName = ?2 AND "
                "ownerName = ?3 AND recordName = ?4;");
            if (!remove) return std::unexpected(remove.error());
            const auto environment = rawValue(environment_);
            for (const auto& [key, bytes] : fields) {
                auto& s = bytes ? **insert : **remove;
                // SQLite refuses to bind to a statement that has been stepped and not reset, so
                // the reset must come first. All parameters are bound anew in each round, so
                // nothing remains from the previous entry.
                s.reset();
                bindKey(s, environment, key);
                if (bytes) s.bindBlob(5, *bytes);
                if (auto done = stepWrite(s); !done) return done;
            }
            return {};
        });
    });
}

// Both parts of the zone's identity are needed, since the same zone name can occur under different
// owners.
BTSyncStoreLite::Result<void> BTSyncStoreLite::deleteServerSystemFields(
    std::string_view zoneName, std::string_view ownerName) {
    return onQueue([&] {
        return write(
            "DELETE FROM serverSystemFields WHERE env = ?1 AND zoneName = ?2 AND ownerName = ?3;",
            [&](SQLiteStatement& q) {
                q.bind(1, rawValue(environment_));
                q.bind(2, zoneName);
                q.bind(3, ownerName);
            });
    });
}

BTSyncStoreLite::Result<std::set<BTSyncStoreLite::RecordKey>> BTSyncStoreLite::serverRecordKeys() {
    return onQueue([&]() -> Result<std::set<RecordKey>> {
        auto s = prepare(
            "SELECT zoneName, ownerName, recordName FROM serverSystemFields WHERE env = ?1;");
        if (!s) return std::unexpected(s.error());
        (*s)->bind(1, rawValue(environment_));
        std::set<RecordKey> keys;
        while ((*s)->step() == SQLITE_ROW)
            keys.insert({(*s)->text(0).value_or(""), (*s)->text(1).value_or(""),
                         (*s)->text(2).value_or("")});
        return keys;
    });
}

// --- summaries and re-verification -----------------------------------------------------

BTSyncStoreLite::Result<BTSyncStoreLite::UploadSummary> BTSyncStoreLite::uploadSummary() {
    return onQueue([&]() -> Result<UploadSummary> {
        UploadSummary summary{environment_, 0, 0, 0, 0};
        // Each entry pairs the field to fill with its query and a flag that says whether the query
        // has ?1, since the plain asset count has no parameter to bind. The unverified query
        // starts from assets, so one without an upload row counts too, under the same rule as
        // unverifiedAssets.
        const std::array<std::pair<std::int64_t*, std::pair<std::string_view, bool>>, 4> counts{{
            {&summary.total, {"SELECT COUNT(*) FROM assets;", false}},
            {&summary.confirmed,
             {"SELECT COUNT(*) FROM uploadState WHERE env = ?1 AND verified = 1 AND "
              "recordChangeTag IS NOT NULL;",
              true}},
            {&summary.pending,
             {"SELECT COUNT(*) FROM uploadState u JOIN assets a ON a.assetID = u.assetID "
              "WHERE u.env = ?1 AND u.pendingMask != 0;",
              true}},
            {&summary.unverified,
             {"SELECT COUNT(*) FROM assets a LEFT JOIN uploadState u ON u.env = ?1 AND "
              "u.assetID = a.assetID WHERE u.assetID IS NULL OR u.verified = 0;",
              true}},
        }};
        for (const auto& [field, statement] : counts) {
            auto value = count(statement.first, [&](SQLiteStatement& q) {
                if (statement.second) q.bind(1, rawValue(environment_));
            });
            if (!value) return std::unexpected(value.error());
            *field = *value;
        }
        return summary;
    });
}

// An asset without an upload row counts as unverified. The first sort key is 0 for assets with
// pending work and 1 for the rest, so those with work to do come first, and the older file leads
// within each group. No further parameter is needed, hence the null binder.
BTSyncStoreLite::Result<std::vector<BTSyncStoreLite::AssetRow>>
BTSyncStoreLite::unverifiedAssets() {
    return onQueue([&] {
        return readAssets(
            " WHERE u.assetID IS NULL OR u.verified = 0 "
            "ORDER BY (COALESCE(u.pendingMask, 0) = 0), a.fileModifiedAt;",
            nullptr);
    });
}

// Settles unverified rows in one transaction. For each asset, ensure creates a missing row with
// verified = 0, then confirm or restart updates it only while verified is still 0. An already
// verified row is thus left alone, and of two verdicts for the same asset only the first takes
// effect.
BTSyncStoreLite::Result<void> BTSyncStoreLite::applyVerdicts(
    const std::vector<std::pair<platform::UUID, UploadVerdict>>& verdicts) {
    if (verdicts.empty()) return {};
    return onQueue([&] {
        return inTransaction([&]() -> Result<void> {
            auto ensure = prepare(
                "INSERT OR IGNORE INTO uploadState (env, assetID, verified) VALUES (?1, ?2, 0);");
            // Keeps the thumbnail state, and clears the proxy date when the server has no proxy.
            // With serverHasProxy false, resend 4 and a mask of 1, the row ends up verified with
            // mask 5 and no proxy date.
            auto confirm = prepare(
                "UPDATE uploadState SET verified = 1, recordChangeTag = ?1, "
                "proxyUploadedForMtime = CASE WHEN ?2 THEN proxyUploadedForMtime ELSE NULL END, "
                "pendingMask = pendingMask | ?3 WHERE env = ?4 AND assetID = ?5 AND verified = 0;");
            // Forgets both upload dates and all tiers, so nothing counts as uploaded any more, and
            // adds the resend bits to those already pending.
            auto restart = prepare(
                "UPDATE uploadState SET verified = 1, recordChangeTag = ?1, "
                "thumbUploadedForMtime = NULL, proxyUploadedForMtime = NULL, "
                "thumbTiersUploaded = 0, pendingMask = pendingMask | ?2 "
                "WHERE env = ?3 AND assetID = ?4 AND verified = 0;");
            for (auto* s : {&ensure, &confirm, &restart})
                if (!*s) return std::unexpected(s->error());
            const auto environment = rawValue(environment_);
            for (const auto& [id, verdict] : verdicts) {
                const auto text = idText(id);
                auto& e = **ensure;
                e.reset();
                e.bind(1, environment);
                e.bind(2, text);
                if (auto done = stepWrite(e); !done) return done;
                SQLiteStatement* update = nullptr;
                if (const auto* c = std::get_if<Confirmed>(&verdict)) {
                    update = &**confirm;
                    update->reset();
                    update->bindOptional(1, c->changeTag);
                    update->bind(2, std::int64_t{c->serverHasProxy ? 1 : 0});
                    update->bind(3, std::int64_t{c->resend});
                    update->bind(4, environment);
                    update->bind(5, text);
                } else {
                    // Stale and Missing share the restart statement. A stale record keeps its
                    // change tag for later use, while a missing one has none and stores NULL.
                    // std::get throws if the verdict is neither, so a new kind of verdict needs
                    // its own branch here.
                    const auto* stale = std::get_if<Stale>(&verdict);
                    update = &**restart;
                    update->reset();
                    update->bindOptional(1, stale ? stale->changeTag : std::nullopt);
                    update->bind(
                        2, std::int64_t{stale ? stale->resend : std::get<Missing>(verdict).resend});
                    update->bind(3, environment);
                    update->bind(4, text);
                }
                if (auto done = stepWrite(*update); !done) return done;
            }
            return {};
        });
    });
}

}  // namespace librarykit

/*
 * Keeps a container's rows in one SQLite file and its asset bytes in files named by their hash
 * beside it. A request's begin() takes a connection from the pool or opens one, starts a
 * transaction on it and hands it to the shared SQL transaction code, whose end callback puts the
 * connection back. Opening for writing runs the missing migrations under the write lock, then
 * clears what interrupted imports left. Rows and files are kept in step by an flock on each
 * owner's folder: imports hold it shared, removals alone. Code that needs both locks takes the
 * folder first and the database second, so two of them cannot wait on each other in a circle.
 */
#include "platform/cloud/server/SqliteStore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <utility>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SHA256.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/server/Migrations.hpp"
#include "platform/cloud/server/SqlTransaction.hpp"

namespace platform::cloud::server {

namespace {

// The text is also a folder name under assets, so changing it would cut stored blobs off from
// their rows.
std::string envText(Environment environment) {
    return environment == Environment::development ? "development" : "production";
}

// Has to run before the next call on the same handle, because sqlite3_errmsg describes the latest
// call. A lock still held when the busy wait runs out becomes zoneBusy.
CloudError sqliteError(sqlite3* db, int code) {
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return CloudError::make(CloudErrorCode::zoneBusy);
    // An extended result code carries its primary code in the low byte, so the mask catches each
    // variant of a full disk.
    if ((code & 0xff) == SQLITE_FULL)
        return diskFullError(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // The handle is null when SQLite could not even allocate it; the text then comes from the code
    // alone.
    CloudError error = CloudError::make(CloudErrorCode::internalError);
    error.userInfo.emplace_back("sqlite", db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    return error;
}

// Runs each statement in the string in turn and stops at the first that fails, which lets a whole
// migration go through in one call. Rows are dropped.
Result<void> exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // SQLite allocates this text and the caller must free it; freeing null does nothing.
    // sqliteError reads the text again from the handle.
    sqlite3_free(message);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(db, rc));
    return {};
}

// Works in two modes: with inUse_ null it owns its statement and finalizes it, otherwise it
// borrows one from the connection's cache and hands it back clean of state. Either way it must go
// before its connection does.
class SqliteCursor final : public SqlCursor {
public:
    SqliteCursor(sqlite3* db, std::string_view sql) : db_(db) {
        // A constructor cannot return the error, so it is kept in code_ and the first step()
        // reports it. Binds made in between act on a null statement, which SQLite refuses without
        // harm.
        code_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    // A statement of the connection's cache, lent for the cursor's life.
    SqliteCursor(sqlite3* db, sqlite3_stmt* cached, bool* inUse)
        : db_(db), stmt_(cached), inUse_(inUse) {
        *inUse_ = true;
    }
    ~SqliteCursor() override {
        if (!inUse_) {
            sqlite3_finalize(stmt_);
            return;
        }
        // The reset ends the statement's read, which would otherwise hold its snapshot open. It
        // leaves the bindings in place, so they are cleared separately, or the next borrower could
        // run with an old value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *inUse_ = false;
    }

    void bindText(std::string_view text) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die before step().
        // Parameters count from 1, hence the increment before use.
        sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bindInteger(std::int64_t value) override { sqlite3_bind_int64(stmt_, ++index_, value); }
    void bindReal(double value) override { sqlite3_bind_double(stmt_, ++index_, value); }
    void bindNull() override { sqlite3_bind_null(stmt_, ++index_); }

    Result<bool> step() override {
        // Without this check a failed prepare would step a null statement and lose the real
        // reason.
        if (code_ != SQLITE_OK) return std::unexpected(sqliteError(db_, code_));
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return std::unexpected(sqliteError(db_, rc));
    }
    bool isNull(int column) const override {
        // Ask this before text() reads a numeric column: SQLite leaves the type undefined once a
        // value has been converted.
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    std::string text(int column) const override {
        // The text is fetched before its length because the fetch may convert the value and change
        // its size. Using the length keeps embedded zero bytes. A NULL column gives an empty
        // string, so isNull() is what tells the two apart.
        const auto* bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const override { return sqlite3_column_double(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // Points into the connection's cache entry; null means the statement is the cursor's own.
    bool* inUse_ = nullptr;
    int code_ = SQLITE_OK;
    // The last parameter bound. It does not go back, so a cursor serves one run of its statement.
    int index_ = 0;
};

// Owns the handle and its cached statements. The handle is opened without SQLite's own mutex, so
// one thread at a time may use it; the pool keeps to this by moving the connection out to its
// user.
class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override {
        // Statements go before the handle, since sqlite3_close_v2 keeps a database open for as
        // long as one of its statements lives.
        for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
        sqlite3_close_v2(db_);
    }
    // Statements are prepared once per connection; one in use is prepared afresh.
    std::unique_ptr<SqlCursor> prepare(std::string_view sql) override {
        // The key is the exact SQL text, so statements that differ by a space are cached apart.
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
                SQLITE_OK) {
                sqlite3_finalize(stmt);
                // A failed statement is not cached. It is prepared again inside a cursor, which
                // carries the error to the caller's first step().
                return std::make_unique<SqliteCursor>(db_, sql);
            }
            // Map nodes do not move when others are added, so the pointer to inUse lent below
            // stays valid while the cache grows.
            it = cache_.emplace(std::string(sql), Cached{stmt, false}).first;
        }
        // The same SQL is still being stepped by an outer cursor; sharing the statement would
        // reset that cursor's rows, so this one gets its own.
        if (it->second.inUse) return std::make_unique<SqliteCursor>(db_, sql);
        return std::make_unique<SqliteCursor>(db_, it->second.stmt, &it->second.inUse);
    }
    Result<void> execute(std::string_view sql) override {
        // A string_view need not end in a zero byte, which sqlite3_exec needs, so the text is
        // copied.
        return exec(db_, std::string(sql).c_str());
    }
    sqlite3* handle() const { return db_; }

private:
    struct Cached {
        sqlite3_stmt* stmt;
        bool inUse;
    };
    sqlite3* db_;
    // std::less<> allows a lookup by string_view without building a string for each prepare.
    std::map<std::string, Cached, std::less<>> cache_;
};

// A "file:" address that opens the file for reading only; SQLite decodes
// the escapes of its path, so no character of the path reads as its query.
std::string readOnlyURI(const std::filesystem::path& file) {
    // With mode=ro a missing file is an error instead of being created.
    return "file:" + percentEncodedQueryValue(file.string()) + "?mode=ro";
}

}  // namespace

// Closes the pooled connections. A transaction that outlives the store closes its own, because the
// callback from begin() then finds no store to return it to.
SqliteStore::~SqliteStore() = default;

// Gives the caller sole use of a connection. The mutex covers just the pool, so a slow open does
// not hold up other threads; a pooled connection skips the set-up below because its settings last
// as long as it does.
Result<std::unique_ptr<SqlConnection>> SqliteStore::take() {
    {
        std::lock_guard lock(mutex_);
        if (!pool_.empty()) {
            auto connection = std::move(pool_.back());
            pool_.pop_back();
            return connection;
        }
    }
    sqlite3* db = nullptr;
    auto file = folder_ / "container.sqlite";
    int rc = readOnly_ ? sqlite3_open_v2(readOnlyURI(file).c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI |
                                             SQLITE_OPEN_NOMUTEX,
                                         nullptr)
                       : sqlite3_open_v2(file.c_str(), &db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                             SQLITE_OPEN_NOMUTEX,
                                         nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails: the message is read from it
        // first, and it must still be closed.
        CloudError error = sqliteError(db, rc);
        sqlite3_close_v2(db);
        return std::unexpected(error);
    }
    if (!readOnly_) ::chmod(file.c_str(), 0600);
    sqlite3_busy_timeout(db, 5000);
    // From here the wrapper owns the handle, so an early return closes it.
    std::unique_ptr<SqlConnection> connection = std::make_unique<SqliteConnection>(db);
    // A request that keeps going past a failed record sets a savepoint per
    // record; its undo pages live in memory rather than in a temporary file
    // per transaction. They matter only until the transaction ends. A reader
    // finds the file in write-ahead-log mode already.
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                               "PRAGMA foreign_keys = ON", "PRAGMA temp_store = MEMORY"}) {
        if (readOnly_ && std::string_view(pragma).starts_with("PRAGMA journal_mode")) continue;
        // These run before any BEGIN because SQLite ignores a change of foreign_keys inside a
        // transaction.
        if (auto r = connection->execute(pragma); !r) return std::unexpected(r.error());
    }
    return connection;
}

namespace {

// data_version moves when another connection commits, in this process or another.
class DataVersionHints final : public ChangeHints {
public:
    // Keeps the connection for good: data_version values compare only between reads on the same
    // connection, so a pooled one would give numbers that mean nothing next to each other.
    explicit DataVersionHints(std::unique_ptr<SqlConnection> connection)
        : connection_(std::move(connection)) {}
    bool polled() const override { return true; }
    std::optional<std::int64_t> version() override {
        // Threads may share the hints while the connection has no mutex of its own. The cursor is
        // declared later, so it is gone before the lock is released.
        std::lock_guard lock(mutex_);
        auto cursor = connection_->prepare("PRAGMA data_version");
        auto row = cursor->step();
        // A failed read gives no version instead of a number that could pass for a change.
        if (!row || !*row) return std::nullopt;
        return cursor->integer(0);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SqlConnection> connection_;
};

}  // namespace

// The connection taken here does not return to the pool; transactions open others as they need
// them.
Result<std::shared_ptr<ChangeHints>> SqliteStore::changeHints() {
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    return std::make_shared<DataVersionHints>(std::move(*connection));
}

// The connection must have no transaction open, or the next BEGIN on it would fail. With eight
// already waiting, a ninth is closed instead of kept.
void SqliteStore::giveBack(std::unique_ptr<SqlConnection> connection) {
    std::lock_guard lock(mutex_);
    if (pool_.size() < 8) pool_.push_back(std::move(connection));
}

Result<std::unique_ptr<Transaction>> SqliteStore::begin(bool write) {
    if (write && readOnly_)
        return fail(CloudErrorCode::permissionFailure, "The container is open for reading only");
    auto connection = take();
    if (!connection) return std::unexpected(connection.error());
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here. A plain
    // BEGIN that read first and wrote later could fail halfway, with its snapshot already out of
    // date.
    if (auto r = (*connection)->execute(write ? "BEGIN IMMEDIATE" : "BEGIN"); !r) {
        // No transaction was started, so the connection can be used again.
        giveBack(std::move(*connection));
        return std::unexpected(r.error());
    }
    // A weak pointer, so an open transaction does not keep the store alive. It relies on the store
    // being held by a shared_ptr, as the open functions do.
    std::weak_ptr<SqliteStore> weak = weak_from_this();
    return makeSqlTransaction(std::move(*connection), false, write,
                              [weak](std::unique_ptr<SqlConnection> c) {
                                  if (auto store = weak.lock()) store->giveBack(std::move(c));
                              });
}

Result<void> SqliteStore::requireContainer(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto file = folder / "container.sqlite";
    // With an error code given, a missing file answers false instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec))
        return fail(CloudErrorCode::badContainer,
                    "There is no cloud container at " + folder.string());
    // Read only, so that a file of another kind is left as it was: an SQLite
    // database with the user version and the tables the migrations give.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(readOnlyURI(file).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    bool container = false;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        // Gives 1 when both conditions hold. An empty SQLite file has user version 0 and gives 0;
        // one with three of the four tables counts 3 and gives 0. A file that is not a database
        // shows as an error from step(), since opening alone does not read it.
        SqliteCursor marked(db,
                            "SELECT (SELECT user_version FROM pragma_user_version) > 0 AND "
                            "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                            "name IN ('meta', 'users', 'zones', 'records')) = 4");
        auto row = marked.step();
        container = row && *row && marked.integer(0) == 1;
    }
    // The cursor's scope has ended, so no statement holds the handle. This also closes a handle
    // whose open failed.
    sqlite3_close_v2(db);
    if (!container)
        return fail(CloudErrorCode::badContainer, file.string() + " is not a cloud container");
    return {};
}

Result<std::shared_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(CloudErrorCode::badContainer,
                    "Cannot make the container folder " + folder.string());
    ::chmod(folder.c_str(), 0700);
    return openFile(folder);
}

Result<std::shared_ptr<SqliteStore>> SqliteStore::openExisting(
    const std::filesystem::path& folder) {
    // Checked first because take() opens with the create flag and would leave a new database in a
    // mistyped folder.
    if (auto found = requireContainer(folder); !found) return std::unexpected(found.error());
    return openFile(folder);
}

// Brings the schema up to date in one write transaction, so a failure leaves the file as it was.
// When two processes open the folder together, the second waits at BEGIN IMMEDIATE, then reads the
// version the first one wrote and finds nothing to run.
Result<std::shared_ptr<SqliteStore>> SqliteStore::openFile(const std::filesystem::path& folder) {
    std::shared_ptr<SqliteStore> store(new SqliteStore(folder));
    auto connection = store->take();
    if (!connection) return std::unexpected(connection.error());
    sqlite3* db = static_cast<SqliteConnection&>(**connection).handle();
    if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    bool ok = true;
    CloudError failure;
    {
        // Stays 0 for a new file, so that every migration runs.
        std::int64_t version = 0;
        {
            // Finished before the migrations run: a table is not dropped under a live statement.
            SqliteCursor user(db, "PRAGMA user_version");
            auto row = user.step();
            if (row && *row) version = user.integer(0);
        }
        const auto& migrations = sqliteMigrations();
        if (version > static_cast<std::int64_t>(migrations.size())) {
            ok = false;
            failure = CloudError::make(CloudErrorCode::serverRejectedRequest);
        }
        // The user version counts the migrations already run, so it is also the index of the next.
        // With version 3 and five migrations, entries 3 and 4 run and the version becomes 5.
        // Entries may therefore be added at the end but not reordered or removed.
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
        return std::unexpected(failure);
    }
    auto committed = exec(db, "COMMIT");
    // Returned before the clean-up below, whose transactions can then reuse it. If COMMIT failed,
    // the store and its pool go away on return.
    store->giveBack(std::move(*connection));
    if (!committed) return std::unexpected(committed.error());
    // Runs after the commit because collecting needs the migrated tables and a write transaction
    // of its own. The collection's result is dropped, so a failure there does not keep the store
    // from opening.
    store->sweepIncomingBlobs();
    (void)store->collectBlobs(Date::now().addingSeconds(-3600).secondsSinceReferenceDate);
    return store;
}

Result<std::shared_ptr<SqliteStore>> SqliteStore::openReadOnly(
    const std::filesystem::path& folder) {
    if (auto found = requireContainer(folder); !found) return std::unexpected(found.error());
    std::shared_ptr<SqliteStore> store(new SqliteStore(folder));
    // Must be set before take(), which picks the open flags by it.
    store->readOnly_ = true;
    auto connection = store->take();
    if (!connection) return std::unexpected(connection.error());
    std::int64_t version = 0;
    {
        // The cursor sits in its own scope so that its statement is finalized before the
        // connection goes back to the pool.
        SqliteCursor user(static_cast<SqliteConnection&>(**connection).handle(),
                          "PRAGMA user_version");
        auto row = user.step();
        if (!row) return std::unexpected(row.error());
        if (*row) version = user.integer(0);
    }
    store->giveBack(std::move(*connection));
    const auto known = static_cast<std::int64_t>(sqliteMigrations().size());
    // Nothing can be migrated here, so the version must match exactly: with five known migrations,
    // 6 is refused as newer and 4 as older.
    if (version > known) return fail(CloudErrorCode::serverRejectedRequest);
    if (version < known)
        return fail(CloudErrorCode::badContainer,
                    "The container in " + folder.string() +
                        " has an older schema; open it once for writing to bring it up to date");
    return store;
}

// Owner 42's production blob with a hash starting 9f lies at assets/production/42/9f/9f…. The
// two-character level spreads an owner's files over up to 256 folders, and collectBlobs checks
// names against it.
std::filesystem::path SqliteStore::blobFile(Environment environment, std::int64_t ownerID,
                                            const std::string& sha256) const {
    return folder_ / "assets" / envText(environment) / std::to_string(ownerID) /
           sha256.substr(0, 2) / sha256;
}

// Streams the bytes to the sink in pieces of at most 1 MiB, without a folder lock or a
// transaction. A file removed after it was opened here can still be read to its end.
Result<void> SqliteStore::readBlob(Environment environment, std::int64_t ownerID,
                                   const std::string& sha256, const BlobSink& sink,
                                   BlobRange range) {
    std::ifstream in(blobFile(environment, ownerID, sha256), std::ios::binary);
    if (!in) return fail(CloudErrorCode::assetFileNotFound);
    // An offset past the end is no error: either the seek fails here or the first read gives
    // nothing, and the sink is not called.
    if (range.offset > 0 && !in.seekg(static_cast<std::streamoff>(range.offset))) return {};
    // No length means to the end of the file. A length of 0 makes an empty buffer and skips the
    // loop.
    std::uint64_t left = range.length.value_or(std::numeric_limits<std::uint64_t>::max());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
        std::min<std::uint64_t>(left, 1 << 20)));
    while (in && left > 0) {
        // A range of 2,500,000 bytes is read as 1,048,576, the same again, then 402,848. A short
        // read at the end of the file sets the stream's fail state, but gcount still tells how
        // many bytes to pass on.
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), left)));
        auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        left -= n;
        // The sink can stop the read by failing; its error is returned as it is.
        if (auto r = sink(std::span(buffer.data(), n)); !r) return r;
    }
    return {};
}

namespace {

// A user's used-up quota counts as a full disk too.
bool noRoom(int code) {
    return code == ENOSPC || code == EDQUOT;
}

CloudError blobWriteError(int code, std::string_view what) {
    std::string detail = std::string(what) + ": " + std::strerror(code);
    if (noRoom(code)) return diskFullError(std::move(detail));
    return CloudError::make(CloudErrorCode::internalError, "Cannot store an asset: " + detail);
}

// A folder's descriptor with a whole-file lock on it, closed (and so
// unlocked) when it goes.
class LockedFolder {
public:
    LockedFolder() = default;
    // Two copies would close the same descriptor, and the first to go would drop the other's lock.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    ~LockedFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    // 0, or the errno that kept the lock from being taken.
    int lock(const std::filesystem::path& folder, int operation) {
        // An flock belongs to the open descriptor, so two of these exclude each other between
        // threads of one process as well as between processes. Close-on-exec keeps a started
        // program from inheriting the descriptor and holding the lock on. Call once per object, as
        // a second call would lose the first descriptor.
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return errno;
        // A signal can interrupt the wait, which is then resumed. With LOCK_NB a lock held
        // elsewhere returns its errno at once.
        while (::flock(fd_, operation) != 0)
            if (errno != EINTR) return errno;
        return 0;
    }

private:
    int fd_ = -1;
};

constexpr std::string_view incomingPrefix = ".incoming-";

}  // namespace

// An import holds its owner folder's lock shared while its incoming file
// exists; files in a folder whose lock can be had alone belong to imports
// that a crash ended.
void SqliteStore::sweepIncomingBlobs() {
    // A new container has no assets folder; the iterator is then empty and the sweep does nothing.
    std::error_code ec;
    for (const auto& environment :
         std::filesystem::directory_iterator(folder_ / "assets", ec)) {
        std::error_code inner;
        for (const auto& owner : std::filesystem::directory_iterator(environment.path(), inner)) {
            // Declared inside the loop, so each owner's lock is released before the next is tried.
            LockedFolder alone;
            if (!owner.is_directory(inner) || alone.lock(owner.path(), LOCK_EX | LOCK_NB) != 0)
                continue;
            std::error_code listing;
            for (const auto& entry : std::filesystem::directory_iterator(owner.path(), listing))
                if (entry.path().filename().string().starts_with(incomingPrefix))
                    std::filesystem::remove(entry.path(), listing);
        }
    }
}

// Works owner by owner: lock the folder, remove the rows in one transaction, commit, then delete
// the files with the folder still locked. A transaction per owner lets other writers in between.
Result<std::int64_t> SqliteStore::collectBlobs(double before) {
    if (readOnly_) return 0;
    std::int64_t removed = 0;
    std::error_code ec;
    for (auto environment : {Environment::development, Environment::production}) {
        for (const auto& owner :
             std::filesystem::directory_iterator(folder_ / "assets" / envText(environment), ec)) {
            std::int64_t ownerID = 0;
            const auto name = owner.path().filename().string();
            const auto* end = name.data() + name.size();
            // The whole name must be a number: "42" is taken, while "42a" stops at the letter and
            // is skipped.
            if (std::from_chars(name.data(), end, ownerID).ptr != end) continue;
            LockedFolder alone;
            std::error_code inner;
            // Does not wait for the lock, so an import in progress makes this round pass the owner
            // by.
            if (!owner.is_directory(inner) || alone.lock(owner.path(), LOCK_EX | LOCK_NB) != 0)
                continue;
            auto t = begin(true);
            if (!t) return std::unexpected(t.error());
            auto unheld = (*t)->unreferencedBlobs(environment, ownerID, before);
            if (!unheld) return std::unexpected(unheld.error());
            for (const auto& sha256 : *unheld)
                if (auto r = (*t)->removeBlob(environment, ownerID, sha256); !r)
                    return std::unexpected(r.error());
            // Imports write their rows before they let go of the folder.
            std::vector<std::string> rowless;
            for (const auto& shard : std::filesystem::directory_iterator(owner.path(), inner)) {
                if (!shard.is_directory(inner)) continue;
                for (const auto& file : std::filesystem::directory_iterator(shard.path(), inner)) {
                    auto sha256 = file.path().filename().string();
                    // Leaves alone anything not named like a blob in its place: 64 characters,
                    // starting with the name of its folder.
                    if (sha256.size() != 64 ||
                        !sha256.starts_with(shard.path().filename().string()))
                        continue;
                    auto row = (*t)->blob(environment, ownerID, sha256);
                    if (!row) return std::unexpected(row.error());
                    if (!*row) rowless.push_back(std::move(sha256));
                }
            }
            // Committed before the files go. A crash in between leaves files without rows, which
            // the next collection finds; the other order could leave rows whose files are missing.
            if (auto r = (*t)->commit(); !r) return std::unexpected(r.error());
            // Their rows are gone: no reader reaches the files any more.
            for (const auto* names : {&*unheld, &rowless})
                for (const auto& sha256 : *names)
                    std::filesystem::remove(blobFile(environment, ownerID, sha256), inner);
            removed += static_cast<std::int64_t>(unheld->size() + rowless.size());
        }
    }
    return removed;
}

Result<void> SqliteStore::takeBackBlob(Environment environment, std::int64_t ownerID,
                                       const std::string& sha256, std::int64_t uploaderID,
                                       double at) {
    if (readOnly_) return {};
    LockedFolder alone;
    // Unlike collectBlobs this waits for the lock, so it runs after imports already under way for
    // this owner. An owner without a folder gives an error.
    if (int code = alone.lock(folder_ / "assets" / envText(environment) / std::to_string(ownerID),
                              LOCK_EX);
        code != 0)
        return std::unexpected(blobWriteError(code, "Cannot lock the asset folder"));
    auto t = begin(true);
    if (!t) return std::unexpected(t.error());
    auto gone = (*t)->takeBackBlob(environment, ownerID, sha256, uploaderID, at);
    if (!gone) return std::unexpected(gone.error());
    if (auto r = (*t)->commit(); !r) return r;
    std::error_code ec;
    // The file goes only when the transaction reports the blob gone, and after the commit, for the
    // same reason as in collectBlobs.
    if (*gone) std::filesystem::remove(blobFile(environment, ownerID, sha256), ec);
    return {};
}

// Copies the source under a temporary name, flushes and hashes the copy, renames it to its hash
// and then writes the row, all under the shared folder lock. A row is thus committed only once its
// file is in place.
Result<AssetContent> SqliteStore::importBlobFile(Environment environment, std::int64_t ownerID,
                                                 const std::filesystem::path& source,
                                                 std::int64_t uploaderID, double now) {
    if (readOnly_)
        return fail(CloudErrorCode::permissionFailure, "The container is open for reading only");
    std::error_code ec;
    // The file a link names is copied, never the link.
    const auto file = std::filesystem::canonical(source, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec))
        return fail(CloudErrorCode::assetFileNotFound);
    // Copied first and hashed from the copy, so a file changed or removed under
    // the save can never be stored under another file's hash.
    auto folder = folder_ / "assets" / envText(environment) / std::to_string(ownerID);
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(blobWriteError(ec.value(), "Cannot make the asset folder"));
    LockedFolder shared;
    // Shared, so several imports for one owner run side by side while a collection or take-back is
    // kept out.
    if (int code = shared.lock(folder, LOCK_SH); code != 0)
        return std::unexpected(blobWriteError(code, "Cannot lock the asset folder"));
    // The random name keeps parallel imports apart. Lying in the owner's folder, the copy is on
    // the same file system as its target, which the rename below needs.
    auto temporary = folder / (std::string(incomingPrefix) + UUID::random().string());
    if (auto copied = FileSystem::copyItem(file, temporary); !copied) {
        // Only a lack of room is reported as a storage error; another copy failure is put down to
        // the source file.
        if (noRoom(copied.error().code))
            return std::unexpected(blobWriteError(copied.error().code, "Cannot copy the asset"));
        return fail(CloudErrorCode::assetFileNotFound);
    }
    // Overwrites ec, so a caller that still needs the error code must save it first.
    auto cleanup = [&] { std::filesystem::remove(temporary, ec); };
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cleanup();
        return fail(CloudErrorCode::assetFileNotFound);
    }
    // The bytes reach the disk before a row can name them. errno is saved at once because close()
    // may change it.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) {
        cleanup();
        return std::unexpected(blobWriteError(synced, "Cannot flush the asset"));
    }
    auto digest = SHA256::hashFile(temporary);
    auto size = std::filesystem::file_size(temporary, ec);
    if (!digest || ec) {
        cleanup();
        return fail(CloudErrorCode::assetFileNotFound);
    }
    AssetContent content{SHA256::hexDigest(*digest), size};
    auto target = blobFile(environment, ownerID, content.sha256);
    std::filesystem::create_directories(target.parent_path(), ec);
    // Replaces a file already stored under this hash, which has the same bytes. The change is
    // atomic, so a reader opens a whole file either way.
    if (!ec) std::filesystem::rename(temporary, target, ec);
    if (ec) {
        // Saved before cleanup() resets ec.
        const int code = ec.value();
        cleanup();
        return std::unexpected(blobWriteError(code, "Cannot name the asset"));
    }
    // The row is written while the folder is still held: a collection that
    // comes later finds the blob new, and a file in a folder it holds alone
    // without a row is one whose import a crash ended.
    auto t = begin(true);
    // From here a failure leaves the named file without a new row; a later collection removes it
    // if no row holds it.
    if (!t) return std::unexpected(t.error());
    auto held = (*t)->blob(environment, ownerID, content.sha256);
    if (!held) return std::unexpected(held.error());
    const BlobRow row{content.sha256, static_cast<std::int64_t>(content.size), uploaderID};
    // Content already stored for this owner just has its time renewed, which keeps an old, unheld
    // blob from being collected before the new save refers to it. The uploader is passed on only
    // with a new row.
    if (auto r = *held ? (*t)->touchBlob(environment, ownerID, content.sha256, now)
                       : (*t)->insertBlob(environment, ownerID, row, now);
        !r)
        return std::unexpected(r.error());
    if (auto r = (*t)->commit(); !r) return std::unexpected(r.error());
    return content;
}

}  // namespace platform::cloud::server

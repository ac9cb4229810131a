#include "platform/SQLiteDatabase.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

// Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff is 11, SQLITE_CORRUPT.
bool isDamageCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The file (created when missing) and the log files SQLite makes with the
// database's own mode are the user's only.
void makePrivate(const std::filesystem::path& database) {
    // Creating the file before SQLite does gives it mode 0600 from the start; the mode has no
    // effect on a file that exists, which the loop below handles. A failure is not reported here.
    const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto file = database;
        file += suffix;
        FileSystem::restrictToOwner(file);
    }
}

// Moves the file aside as ".bad", with its log and shared memory files so
// that they are not replayed into a new one.
std::string moveAside(const std::filesystem::path& file) {
    std::string movedTo = "(not moved)";
    if (auto moved = FileSystem::moveAsideAsBad(file)) movedTo = moved->string();
    for (const char* suffix : {"-wal", "-shm"}) {
        auto companion = file;
        companion += suffix;
        if (FileSystem::exists(companion)) (void)FileSystem::moveAsideAsBad(companion);
    }
    return movedTo;
}

}  // namespace

bool SQLiteDatabase::Error::isDamage() const {
    return kind != Kind::folder && isDamageCode(code);
}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    if (this != &other) {
        // Finalises this object's own statements while their connection is still open; moving
        // member by member would replace the connection first.
        close();
        file_ = std::move(other.file_);
        connection_ = std::move(other.connection_);
        statements_ = std::move(other.statements_);
        statementCacheLimit_ = other.statementCacheLimit_;
    }
    return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
    close();
}

void SQLiteDatabase::close() {
    // Statements go first, because sqlite3_close_v2 puts off the real close while any statement is
    // unfinalised.
    statements_.clear();
    connection_.reset();
}

SQLiteDatabase::Result<SQLiteDatabase> SQLiteDatabase::open(const std::filesystem::path& file) {
    return open(file, Options{});
}

SQLiteDatabase::Result<SQLiteDatabase> SQLiteDatabase::open(const std::filesystem::path& file,
                                                            const Options& options,
                                                            const SetUp& setUp) {
    if (options.createFolder && file.has_parent_path())
        if (auto made = FileSystem::createDirectories(file.parent_path()); !made)
            return std::unexpected(Error{Error::Kind::folder, SQLITE_CANTOPEN,
                                         made.error().description(), made.error()});
    auto opened = openOnce(file, options, setUp);
    // Only damage leads to a second attempt, and that attempt's result is final, so there is no
    // loop. The failed attempt's connection is already closed when the files are moved.
    if (opened || !opened.error().isDamage() || options.onDamage != OnDamage::moveAside)
        return opened;
    const std::string movedTo = moveAside(file);
    if (options.movedAside) options.movedAside(movedTo);
    return openOnce(file, options, setUp);
}

SQLiteDatabase::Result<SQLiteDatabase> SQLiteDatabase::openOnce(const std::filesystem::path& file,
                                                                const Options& options,
                                                                const SetUp& setUp) {
    makePrivate(file);
    SQLiteDatabase database;
    database.file_ = file;
    database.statementCacheLimit_ = options.statementCacheLimit;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    // SQLite usually hands back a handle even when opening fails. Owning it before the check gets
    // it closed on every path and lets the message be read from it.
    database.connection_.reset(raw);
    if (rc != SQLITE_OK)
        return std::unexpected(Error{Error::Kind::open,
                                     raw ? sqlite3_extended_errcode(raw) : rc,
                                     raw ? sqlite3_errmsg(raw) : "sqlite3_open_v2",
                                     {}});
    // Set before the first query, so that the schema read already waits for another connection's
    // lock.
    if (options.busyTimeoutMilliseconds)
        sqlite3_busy_timeout(raw, *options.busyTimeoutMilliseconds);
    // sqlite3_open_v2 can succeed on a file that is no database; the first query is what makes
    // SQLite read the header.
    if (auto read = database.execute("SELECT count(*) FROM sqlite_master"); !read)
        return std::unexpected(read.error());
    for (const auto& pragma : options.pragmas)
        if (auto done = database.execute(pragma); !done) return std::unexpected(done.error());
    if (setUp)
        if (auto done = setUp(database); !done) return std::unexpected(done.error());
    return database;
}

SQLiteDatabase::Error SQLiteDatabase::lastError() const {
    sqlite3* db = connection_.get();
    if (!db) return Error{Error::Kind::sql, SQLITE_MISUSE, "database is not open", {}};
    return Error{Error::Kind::sql, sqlite3_extended_errcode(db), sqlite3_errmsg(db), {}};
}

SQLiteDatabase::Result<void> SQLiteDatabase::execute(std::string_view sql) {
    if (!connection_) return std::unexpected(lastError());
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(connection_.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    Error error = lastError();
    if (message) error.message = message;
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

SQLiteDatabase::Result<SQLiteStatement*> SQLiteDatabase::prepare(std::string_view sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) {
        found->second.reset();
        return &found->second;
    }
    auto statement = prepareUncached(sql);
    if (!statement) return std::unexpected(statement.error());
    // Clearing finalises every cached statement, so pointers from earlier prepare calls dangle.
    // With a limit of 2, a third new text empties the map and is then its only entry. Without a
    // clear, adding an entry leaves the others where they are, as map nodes do not move.
    if (statementCacheLimit_ && statements_.size() >= statementCacheLimit_) statements_.clear();
    return &statements_.emplace(std::string(sql), std::move(*statement)).first->second;
}

SQLiteDatabase::Result<SQLiteStatement> SQLiteDatabase::prepareUncached(
    std::string_view sql) const {
    // With no connection the statement stays empty, and lastError then reports that the database
    // is not open.
    SQLiteStatement statement(connection_.get(), sql);
    if (!statement) return std::unexpected(lastError());
    return statement;
}

SQLiteDatabase::Result<int> SQLiteDatabase::userVersion() {
    auto statement = prepare("PRAGMA user_version");
    if (!statement) return std::unexpected(statement.error());
    const int rc = (*statement)->step();
    if (rc != SQLITE_ROW) return std::unexpected(lastError());
    // Read before the reset, which ends the row. Without the reset the cached statement would stay
    // active after this returns.
    const int version = static_cast<int>((*statement)->integer(0));
    (*statement)->reset();
    return version;
}

bool SQLiteDatabase::inTransaction() const {
    // SQLite turns autocommit off at BEGIN and on again at COMMIT or ROLLBACK.
    return connection_ && !sqlite3_get_autocommit(connection_.get());
}

SQLiteDatabase::Result<void> SQLiteDatabase::transaction(
    const std::function<Result<void>()>& body) {
    // A nested call neither commits nor rolls back; its failure undoes the work only if the outer
    // body returns it too.
    if (inTransaction()) return body();
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the body.
    if (auto begun = execute("BEGIN IMMEDIATE"); !begun) return begun;
    auto result = body();
    if (result) result = execute("COMMIT");
    // Some errors make SQLite roll back by itself, and a failed COMMIT can leave the transaction
    // open, hence the check. The rollback's own result is dropped so that the first error is
    // returned.
    if (!result && inTransaction()) (void)execute("ROLLBACK");
    return result;
}

}  // namespace platform

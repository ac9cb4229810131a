// RAII handles on an SQLite connection and a prepared statement, with bound
// values copied by SQLite (transient) and NULL columns read as "none". A
// statement is used by one thread at a time; the connection's own threading
// mode decides who may share it.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileSystem.hpp"

namespace platform {

struct SQLiteConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SQLiteConnection = std::unique_ptr<sqlite3, SQLiteConnectionCloser>;

// Opens (creating) a database file in full-mutex mode; empty when SQLite
// cannot open it.
inline SQLiteConnection openSQLiteFile(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    SQLiteConnection connection(raw);
    if (rc != SQLITE_OK) connection.reset();
    return connection;
}

// A result that says the file is no database or is damaged.
inline bool isDamagedDatabaseResult(int resultCode) {
    const int primary = resultCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// For a database that holds the user's paths: its file (created when missing)
// and the log files SQLite makes with the database's own mode are the user's only.
inline void makeDatabasePrivate(const std::filesystem::path& database) {
    const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto file = database;
        file += suffix;
        FileSystem::restrictToOwner(file);
    }
}

// Moves a damaged database file aside as ".bad", with its log and shared
// memory files so that they are not replayed into a new one. Returns where the
// file went, or "(not moved)".
inline std::string moveAsideDamagedDatabase(const std::filesystem::path& file) {
    std::string movedTo = "(not moved)";
    if (auto moved = FileSystem::moveAsideAsBad(file)) movedTo = moved->string();
    for (const char* suffix : {"-wal", "-shm"}) {
        auto companion = file;
        companion += suffix;
        if (FileSystem::exists(companion)) (void)FileSystem::moveAsideAsBad(companion);
    }
    return movedTo;
}

enum class SQLiteOpenResult { ready, damaged, failed };

// Opens a private database file through `openOnce`; when that finds the file
// damaged, moves it aside, tells `movedAside` where it went and makes a new one.
template <class OpenOnce, class MovedAside>
SQLiteOpenResult openRecoveringDamage(const std::filesystem::path& file, OpenOnce&& openOnce,
                                      MovedAside&& movedAside) {
    (void)FileSystem::createDirectories(file.parent_path());
    makeDatabasePrivate(file);
    SQLiteOpenResult result = openOnce();
    if (result != SQLiteOpenResult::damaged) return result;
    movedAside(moveAsideDamagedDatabase(file));
    makeDatabasePrivate(file);
    return openOnce();
}

class SQLiteStatement {
public:
    SQLiteStatement() = default;
    // An empty statement (false) when the text does not prepare.
    SQLiteStatement(sqlite3* db, std::string_view sql) {
        if (db && sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                     nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    SQLiteStatement(SQLiteStatement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    SQLiteStatement& operator=(SQLiteStatement&& o) noexcept {
        if (this != &o) {
            sqlite3_finalize(stmt_);
            stmt_ = std::exchange(o.stmt_, nullptr);
        }
        return *this;
    }
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement() { sqlite3_finalize(stmt_); }

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Parameters count from 1. Texts are bound with their length, NULs included.
    void bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bindOptional(int index, std::optional<double> value) {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }
    void bindOptional(int index, const std::optional<std::string>& text) {
        if (text)
            bind(index, std::string_view(*text));
        else
            bindNull(index);
    }
    void bindBlob(int index, std::span<const std::uint8_t> bytes) {
        if (bytes.empty())
            sqlite3_bind_zeroblob(stmt_, index, 0);  // a blob, not NULL
        else
            sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(stmt_, index); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    // Ready to step again with new values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    // Columns count from 0.
    std::optional<std::string> text(int column) const {
        const auto view = textView(column);
        if (!view) return std::nullopt;
        return std::string(*view);
    }
    // The column's text in SQLite's own buffer, valid until the next step or reset.
    std::optional<std::string_view> textView(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        if (!bytes) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::optional<double> optionalReal(int column) const {
        if (isNull(column)) return std::nullopt;
        return real(column);
    }
    std::vector<std::uint8_t> blob(int column) const {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
        return bytes ? std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt_, column))
                     : std::vector<std::uint8_t>{};
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The connection's last error message; `fallback` without a connection or message.
inline std::string sqliteErrorMessage(sqlite3* db, std::string_view fallback) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? std::string(message) : std::string(fallback);
}

// Runs statements without parameters; none on success, else the message
// sqlite3_exec gave (empty when it gave none).
inline std::optional<std::string> executeSQLite(sqlite3* db, std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return std::nullopt;
    std::string reason = message ? std::string(message) : std::string();
    sqlite3_free(message);
    return reason;
}

// Statements prepared once per text and kept for the connection's life; used
// by one thread at a time. Clear it before the connection closes.
class SQLiteStatementCache {
public:
    // The statement for `sql`, ready to bind; null when it does not prepare.
    SQLiteStatement* prepare(sqlite3* db, std::string_view sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) {
            found->second.reset();
            return &found->second;
        }
        SQLiteStatement statement(db, sql);
        if (!statement) return nullptr;
        return &statements_.emplace(std::string(sql), std::move(statement)).first->second;
    }
    void clear() { statements_.clear(); }

private:
    std::map<std::string, SQLiteStatement, std::less<>> statements_;
};

}  // namespace platform
